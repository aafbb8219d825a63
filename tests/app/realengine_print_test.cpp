// Printing from the program on the real engine: to a queue of a print
// service of the test's own (its backend writes each job's PDF into a
// file), and to a PDF file when no printer exists.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "../document/engine_print_service.h"
#include "RealEngineFixture.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;
using testsupport::RunOracle;

int PdfPages(const std::string& file) {
  const auto r = RunOracle({"pdfinfo", file}, {}, 30);
  const size_t at = r.out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 6);
}

std::string PageSize(const std::string& file) {
  const auto r = RunOracle({"pdfinfo", file}, {}, 30);
  const size_t at = r.out.find("Page size:");
  return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
}

// A printed file that holds its pages as vectors: no picture at all (the
// document has none), the glyph outlines as fonts embedded in it (none a
// Type 3 font of drawn glyphs) and glyphs shown in its streams.
void ExpectVectors(const std::string& file) {
  const auto images = RunOracle({"pdfimages", "-list", file}, {}, 30);
  EXPECT_EQ(images.exitCode, 0) << images.err;
  EXPECT_EQ(std::count(images.out.begin(), images.out.end(), '\n'), 2) << images.out;  // the heading alone
  const auto fonts = RunOracle({"pdffonts", file}, {}, 30);
  EXPECT_EQ(fonts.out.find("Type 3"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("CorvanGlyphs1 "), std::string::npos) << fonts.out;
  EXPECT_EQ(fonts.out.find(" no "), std::string::npos) << fonts.out;  // each embedded, as a subset, mapped
  const auto qdf = RunOracle({"qpdf", "--qdf", "--object-streams=disable", file, "-"}, {}, 60);
  EXPECT_EQ(qdf.exitCode, 0) << qdf.err;
  std::istringstream tokens(qdf.out);
  int shows = 0;
  for (std::string token; tokens >> token;)
    shows += token.size() >= 2 && (token.ends_with("Tj") || token.ends_with("TJ"));
  EXPECT_GT(shows, 20);
}

// Printing with the print dialog itself: its widgets set as a user sets
// them, then its Print button.
class RealPrintTest : public RealEngineTest {
protected:
  // Runs what is given on the print dialog once it shows, then presses its
  // Print button.
  void OnPrintDialog(std::function<void(QPrintDialog&)> set) {
    OnNextModal([set](QWidget* modal) {
      auto* dialog = qobject_cast<QPrintDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      set(*dialog);
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().remove('&') == "Print") return button->click();
      ADD_FAILURE() << "the print dialog has no Print button";
      dialog->reject();
    });
  }
  template <typename TWidget>
  static TWidget* Find(QPrintDialog& dialog, const char* name) {
    auto* widget = dialog.findChild<TWidget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // The document's page that each printed sheet shows: the page drawn at its
  // own size and centred on the sheet, nearest to what poppler draws of the
  // sheet; 0 for a sheet like none of them.
  std::vector<int> SheetPages(const std::string& printed, const std::string& document) {
    const int pages = PdfPages(document);
    std::vector<QImage> drawn;
    for (int p = 1; p <= pages; ++p) drawn.push_back(Poppler(document, p, 50));
    std::vector<int> shown;
    for (int sheet = 1; sheet <= PdfPages(printed); ++sheet) {
      const QImage printedSheet = Poppler(printed, sheet, 50);
      int best = 0;
      // Pages of the same text differ from each other in about 1.7% of the
      // pixels at this resolution, a page from its printed sheet in under 1%.
      double least = 0.012;
      for (int p = 1; p <= pages; ++p) {
        QImage placed(printedSheet.size(), QImage::Format_RGB888);
        placed.fill(Qt::white);
        {
          QPainter painter(&placed);
          const QImage& page = drawn[size_t(p - 1)];
          painter.drawImage(QPoint((placed.width() - page.width()) / 2, (placed.height() - page.height()) / 2), page);
        }
        const double differing = Differing(printedSheet, placed);
        if (differing < least) least = differing, best = p;
      }
      shown.push_back(best);
    }
    return shown;
  }
};

// (The print service library keeps the first server it reads: ctest runs
// each test in a process of its own.)
// No print service answers: the program says that it prints to a PDF file,
// the printer set-up's choice of file is the one used, and the file holds
// the chosen pages as the engine draws them.
TEST_F(RealEngineTest, WithoutAPrinterThePagesGoToAPdfFile) {
  ::setenv("CUPS_SERVER", "127.0.0.1:9", 1);  // the discard port: nothing answers
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  const QString chosen = QString::fromStdString((dir_ / "printed.pdf").string());
  form_->PrintDialogExecute = [&](QPrinter& printer) {
    printer.setOutputFileName(chosen);
    return true;
  };
  form_->PrinterSetup1->trigger();
  std::vector<std::string> seen;
  form_->PrintDialogExecute = [&](QPrinter& printer) {
    seen.push_back(printer.outputFileName().toStdString());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    return true;
  };
  Click("Print");
  ::unsetenv("CUPS_SERVER");
  EXPECT_EQ(seen, std::vector<std::string>{chosen.toStdString()});
  EXPECT_EQ(form_->PanelText(0), "Printed to " + chosen + ".");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  ASSERT_EQ(PdfPages(chosen.toStdString()), 2);
  // The engine printed the pages as vectors, onto sheets of the chosen
  // paper (the document's own): sheet 1 is page 2.
  ExpectVectors(chosen.toStdString());
  EXPECT_NE(PageSize(chosen.toStdString()).find("595.276 x 841.89"), std::string::npos)
      << PageSize(chosen.toStdString());
  EXPECT_LT(std::filesystem::file_size(chosen.toStdString()), 200000u);
  ExpectLikePoppler(Poppler(chosen.toStdString(), 1, 40), Poppler(file, 2, 40));
  // The printed text can be found: each glyph maps to the characters it
  // was drawn for, so poppler reads the page's words from the sheet.
  const auto printed = RunOracle({"pdftotext", "-f", "1", "-l", "1", chosen.toStdString(), "-"}, {}, 30);
  const auto page = RunOracle({"pdftotext", "-f", "2", "-l", "2", file, "-"}, {}, 30);
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  ASSERT_GT(Words(page.out).size(), 500u);
  EXPECT_EQ(printed.out.find("\xEF\xBF\xBD"), std::string::npos) << printed.out.substr(0, 200);
  ExpectLikePdftotext(Words(printed.out), Words(page.out));
}

// What the print dialog offers is what is printed: the copies, here not
// collated, and the selection, which is the page shown.
TEST_F(RealEngineTest, CopiesAndTheSelectionAreHonouredInThePrintedFile) {
  ::setenv("CUPS_SERVER", "127.0.0.1:9", 1);
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  const auto print = [&](const char* name, QPrinter::PrintRange range, int copies, bool collate,
                         QPageSize::PageSizeId paper) {
    const QString chosen = QString::fromStdString((dir_ / name).string());
    form_->PrintDialogExecute = [&](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(chosen);
      printer.setPageSize(QPageSize(paper));
      printer.setPrintRange(range);
      printer.setFromTo(2, 3);
      printer.setCopyCount(copies);
      printer.setCollateCopies(collate);
      return true;
    };
    Click("Print");
    EXPECT_EQ(form_->PanelText(0), "Printed to " + chosen + ".");
    return chosen.toStdString();
  };
  const std::string uncollated = print("uncollated.pdf", QPrinter::PageRange, 2, false, QPageSize::A4);
  const std::string collated = print("collated.pdf", QPrinter::PageRange, 2, true, QPageSize::A4);
  form_->LastPage1Click();
  const std::string selection = print("selection.pdf", QPrinter::Selection, 1, true, QPageSize::Letter);
  ::unsetenv("CUPS_SERVER");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  ASSERT_EQ(PdfPages(uncollated), 4);
  ASSERT_EQ(PdfPages(collated), 4);
  ASSERT_EQ(PdfPages(selection), 1);
  for (const std::string& printed : {uncollated, collated, selection}) ExpectVectors(printed);
  // Sheets against the document's pages: 2 2 3 3 uncollated, 2 3 2 3
  // collated.
  ExpectLikePoppler(Poppler(uncollated, 2, 40), Poppler(file, 2, 40));
  ExpectLikePoppler(Poppler(uncollated, 3, 40), Poppler(file, 3, 40));
  ExpectLikePoppler(Poppler(collated, 2, 40), Poppler(file, 3, 40));
  ExpectLikePoppler(Poppler(collated, 3, 40), Poppler(file, 2, 40));
  // The selection, the last page, on the chosen paper: the page at its own
  // size, centred on the sheet.
  EXPECT_NE(PageSize(selection).find("612 x 792"), std::string::npos) << PageSize(selection);
  const QImage page = Poppler(file, 4, 40);
  QImage sheet(qRound(612 * 40 / 72.0), qRound(792 * 40 / 72.0), QImage::Format_RGB888);
  sheet.fill(Qt::white);
  {
    QPainter painter(&sheet);
    painter.drawImage(QPointF((sheet.width() - page.width()) / 2.0, (sheet.height() - page.height()) / 2.0), page);
  }
  ExpectLikePoppler(Poppler(selection, 1, 40), sheet);
}

// The dialog's Reverse, copies and collation, as a user sets them in it:
// pages 2 to 3, last first, two copies not collated, into a PDF file.
TEST_F(RealPrintTest, TheDialogsReverseCopiesAndCollationAreHonoured) {
  ::setenv("CUPS_SERVER", "127.0.0.1:9", 1);  // no print service: a PDF file
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  // Pages 2 to 3, two copies, into a PDF file of the name given; the
  // sheets' pages.
  bool collationOffered = false;
  const auto print = [&](const char* name, bool collate, bool reverse) {
    const QString chosen = QString::fromStdString((dir_ / name).string());
    form_->PrintDialogExecute = [&](QPrinter& printer) {
      printer.setOutputFileName(chosen);
      return true;
    };
    form_->PrinterSetup1->trigger();
    form_->PrintDialogExecute = nullptr;
    OnPrintDialog([&](QPrintDialog& dialog) {
      Find<QRadioButton>(dialog, "printRange")->click();
      Find<QSpinBox>(dialog, "from")->setValue(2);
      Find<QSpinBox>(dialog, "to")->setValue(3);
      Find<QSpinBox>(dialog, "copies")->setValue(2);
      auto* collation = Find<QCheckBox>(dialog, "collate");
      collationOffered = !collation->isHidden() && collation->isEnabled();
      collation->setChecked(collate);
      Find<QCheckBox>(dialog, "reverse")->setChecked(reverse);
    });
    Click("Print");
    EXPECT_EQ(form_->PanelText(0), "Printed to " + chosen + ".");
    EXPECT_TRUE(collationOffered);
    return SheetPages(chosen.toStdString(), file);
  };
  // Last page first, the copies not collated; then collated and in order.
  EXPECT_EQ(print("reversed.pdf", false, true), (std::vector<int>{3, 3, 2, 2}));
  EXPECT_EQ(print("collated.pdf", true, false), (std::vector<int>{2, 3, 2, 3}));
  ::unsetenv("CUPS_SERVER");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

class RealPrintServiceTest : public RealPrintTest {
protected:
  static void SetUpTestSuite() { service_.Start(engineprint::kQueue); }
  static void TearDownTestSuite() { service_.Stop(); }
  void SetUp() override {
    service_.Require();
    if (IsSkipped() || HasFatalFailure()) return;
    RealPrintTest::SetUp();
    // The suite's tests share the service: this test's jobs are numbered
    // after those printed before it.
    jobsBefore_ = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(service_->Folder() / "out", ec)) {
      const std::string name = entry.path().stem().string();
      if (name.rfind("job-", 0) == 0) jobsBefore_ = std::max(jobsBefore_, std::atoi(name.c_str() + 4));
    }
  }
  // The n-th job this test printed.
  int32_t Job(int n) const { return jobsBefore_ + n; }
  // Printer Setup chooses the test's queue; the print dialog then shows
  // itself.
  void ChooseTheQueue() {
    form_->PrintDialogExecute = [](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::NativeFormat);
      printer.setPrinterName(engineprint::kQueue);
      return true;
    };
    form_->PrinterSetup1->trigger();
    form_->PrintDialogExecute = nullptr;
  }
  static inline testsupport::SuitePrintService service_;
  int jobsBefore_ = 0;
};

TEST_F(RealPrintServiceTest, ThePrintButtonPrintsTheChosenPagesOnTheQueue) {
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  form_->PrintDialogExecute = [](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(engineprint::kQueue);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(1, 2);
    return true;
  };
  Click("Print");
  EXPECT_EQ(form_->PanelText(0), QString("Printed to ") + engineprint::kQueue + ".") << messages_.join("|").toStdString();
  ASSERT_TRUE(service_->WaitForOutput(Job(1))) << service_->Log();
  EXPECT_EQ(PdfPages(service_->Output(Job(1)).string()), 2);
  // The job carries the document's name as its title.
  const std::string log = testsupport::ReadFileBytes(service_->Folder() / "log/error_log");
  EXPECT_NE(log.find("004-pdflatex-4-pages__pdflatex-4-pages.pdf"), std::string::npos);

  // Each copy is a job of its own; the selection is one page.
  form_->PrintDialogExecute = [](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(engineprint::kQueue);
    printer.setPrintRange(QPrinter::Selection);
    printer.setCopyCount(2);
    return true;
  };
  Click("Print");
  EXPECT_EQ(form_->PanelText(0), QString("Printed to ") + engineprint::kQueue + ".") << messages_.join("|").toStdString();
  ASSERT_TRUE(service_->WaitForOutput(Job(3))) << service_->Log();
  for (int32_t job : {Job(2), Job(3)}) EXPECT_EQ(PdfPages(service_->Output(job).string()), 1) << job;
}


// On a printer of the print service the dialog offers a page set: the odd
// pages of the document, last first, are one job of two sheets.
TEST_F(RealPrintServiceTest, TheDialogsPageSetAndReverseAreHonouredOnTheQueue) {
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  ChooseTheQueue();
  bool pageSetOffered = false;
  OnPrintDialog([&](QPrintDialog& dialog) {
    Find<QRadioButton>(dialog, "printAll")->click();
    auto* pageSet = Find<QComboBox>(dialog, "pageSetCombo");
    pageSetOffered = !pageSet->isHidden() && pageSet->isEnabled();
    pageSet->setCurrentIndex(pageSet->findText("Odd Pages"));
    Find<QCheckBox>(dialog, "reverse")->setChecked(true);
  });
  Click("Print");
  EXPECT_TRUE(pageSetOffered);
  EXPECT_EQ(form_->PanelText(0), QString("Printed to ") + engineprint::kQueue + ".") << messages_.join("|").toStdString();
  ASSERT_TRUE(service_->WaitForOutput(Job(1))) << service_->Log();
  EXPECT_EQ(SheetPages(service_->Output(Job(1)).string(), file), (std::vector<int>{3, 1}));
}

// The dialog's page list ("Pages:", offered for the print service's
// printers): every page it names and none between, in the document's
// order, as one job; with a page set, those of its pages whose numbers are
// odd or even. Eight pages of two documents, so that each sheet tells
// which page it shows.
TEST_F(RealPrintServiceTest, TheDialogsPageListPrintsThePagesItNames) {
  if (!testsupport::HaveProgram("qpdf")) GTEST_SKIP() << "oracle qpdf is not installed";
  const std::string file = (dir_ / "eight.pdf").string();
  const auto joined = RunOracle({"qpdf", "--empty", "--pages", Corpus(kTextDocument),
                                 Corpus("py-pdf/006-pdflatex-outline__pdflatex-outline.pdf"), "--", file});
  ASSERT_EQ(joined.exitCode, 0) << joined.err;
  ASSERT_EQ(PdfPages(file), 8);
  Start({QString::fromStdString(file)});
  ChooseTheQueue();
  const struct {
    const char* list;
    const char* pageSet;
    std::vector<int> sheets;
  } cases[] = {{"1,3,5-6", "All Pages", {1, 3, 5, 6}},
               {"8, 2-3", "All Pages", {2, 3, 8}},
               {"2,4-7", "Odd Pages", {5, 7}},
               {"1-2,5-8", "Even Pages", {2, 6, 8}}};
  int job = Job(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.pageSet);
    bool listOffered = false;
    OnPrintDialog([&](QPrintDialog& dialog) {
      Find<QRadioButton>(dialog, "pagesRadioButton")->click();
      auto* pages = Find<QLineEdit>(dialog, "pagesLineEdit");
      listOffered = !pages->isHidden() && pages->isEnabled();
      pages->setText(c.list);
      auto* pageSet = Find<QComboBox>(dialog, "pageSetCombo");
      pageSet->setCurrentIndex(pageSet->findText(c.pageSet));
    });
    Click("Print");
    EXPECT_TRUE(listOffered);
    EXPECT_EQ(form_->PanelText(0), QString("Printed to ") + engineprint::kQueue + ".")
        << messages_.join("|").toStdString();
    ASSERT_TRUE(service_->WaitForOutput(++job)) << service_->Log();
    EXPECT_EQ(SheetPages(service_->Output(job).string(), file), c.sheets);
  }
}

}  // namespace
