// The program on the real engine: corpus documents opened from the command
// line and through the Open dialog, the shown page, crop copies, the nine
// file kinds, save document as, properties, passwords, quick save and the
// crop preview, each against an independent tool.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "CropPreviewUnit.h"
#include "HotKeySettingsUnit.h"
#include "StatusPanel.h"
#include "Unit2.h"
#include "Graphics.h"
#include "ShellApi.h"
#include "RealEngineFixture.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;
using testsupport::RunOracle;

std::map<std::string, std::string> PdfInfo(const std::string& file, const std::string& password = {}) {
  std::vector<std::string> argv{"pdfinfo"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(file);
  const auto r = RunOracle(argv, {}, 30);
  std::map<std::string, std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    lines[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
  }
  return lines;
}

TEST_F(RealEngineTest, OpensFromTheCommandLineAndShowsThePageAsPopplerDoes) {
  // A name relative to the working folder, as a shell passes it.
  const std::string file = Corpus(kTextDocument);
  const QString previous = QDir::currentPath();
  QDir::setCurrent(QFileInfo(QString::fromStdString(file)).absolutePath());
  Start({QFileInfo(QString::fromStdString(file)).fileName()});
  QDir::setCurrent(previous);
  ASSERT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  // The working folder reads back with symbolic links resolved, so the
  // program names the file by its resolved path: the same file.
  EXPECT_TRUE(QFileInfo(form_->PdfFileName).isAbsolute()) << form_->PdfFileName.toStdString();
  EXPECT_EQ(QFileInfo(form_->PdfFileName).canonicalFilePath(),
            QFileInfo(QString::fromStdString(file)).canonicalFilePath());
  EXPECT_EQ(form_->PageCount, std::stoi(PdfInfo(file)["Pages"]));
  EXPECT_EQ(form_->PanelText(2), "Page 1 of 4");
  ASSERT_TRUE(form_->ViewPicture);

  // The shown page is poppler's page at the view's resolution.
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, 1, form_->ViewDpi));

  // The page scroll bar stands at the scroll box's right edge, full height.
  ASSERT_NE(form_->PageScrollBar, nullptr);
  static_cast<void>(QTest::qWaitFor(
      [&] { return form_->PageScrollBar->geometry().right() == form_->ScrollBox1->width() - 2; },
      testsupport::kPatienceSeconds * 1000));
  EXPECT_EQ(form_->PageScrollBar->geometry().right(), form_->ScrollBox1->width() - 2);
  EXPECT_EQ(form_->PageScrollBar->height(), form_->ScrollBox1->height());

  // Space turns the page; the view then shows poppler's page 2.
  QTest::keyClick(form_.get(), Qt::Key_Space);
  EXPECT_EQ(form_->CurrentPage, 2);
  EXPECT_EQ(form_->PanelText(2), "Page 2 of 4");
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, 2, form_->ViewDpi));

  // Every tool-bar button is visible at the program's own size.
  for (QAction* a : form_->AdvToolBar1->actions()) {
    if (a->isSeparator()) continue;
    QWidget* w = form_->AdvToolBar1->widgetForAction(a);
    ASSERT_NE(w, nullptr) << a->toolTip().toStdString();
    EXPECT_TRUE(w->isVisible()) << a->toolTip().toStdString();
    EXPECT_FALSE(a->icon().isNull()) << a->toolTip().toStdString();
  }
}

TEST_F(RealEngineTest, OpensThroughTheOpenDialogAndReportsAFileItCannotOpen) {
  Start({});
  const std::string file = Corpus("py-pdf/003-pdflatex-image__pdflatex-image.pdf");
  OpenThroughTheDialog(file, [&] { Click("Open"); });
  EXPECT_EQ(form_->PdfFileName, QString::fromStdString(file));
  EXPECT_EQ(form_->PanelText(1), "File: " + QFileInfo(QString::fromStdString(file)).fileName());
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, 1, form_->ViewDpi));

  // A file that is no PDF is reported; the shown document stays.
  const std::string junk = (dir_ / "junk.pdf").string();
  testsupport::WriteFileBytes(junk, "not a PDF at all");
  form_->OpenPdfFile(QString::fromStdString(junk));
  EXPECT_EQ(messages_, QStringList{"The file " + QString::fromStdString(junk) + " cannot be opened as a PDF document."});
  EXPECT_EQ(form_->PdfFileName, QString::fromStdString(file));
}

class RealCropTest : public realengine::RealTextDocumentTest {
protected:
  void SetUp() override {
    RealTextDocumentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The cropping tool, then a rectangle dragged with the mouse over the
    // first lines of text.
    Click("Cropping tool");
    ASSERT_TRUE(form_->CropToolOn());
    const int w = form_->ViewPicture->Width(), h = form_->ViewPicture->Height();
    // Across the whole text column, so that no line is cut at its ends.
    area_ = QRect(QPoint(w / 20, h / 8), QPoint(w * 19 / 20, h / 3));
    Drag(area_.topLeft(), area_.bottomRight() + QPoint(1, 1));
    ASSERT_EQ(form_->CropRect, (TCropRect{area_.left(), area_.top(), area_.right() + 1, area_.bottom() + 1}));
  }
  QRect area_;
};

TEST_F(RealCropTest, CopiesAsImageAndAsTextWhatPopplerFindsInTheRectangle) {
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(form_.get(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), area_.size());
  const QImage poppler = Poppler(file_, 1, form_->ViewDpi, area_);
  ExpectLikePoppler(copied, poppler);

  // The same rectangle as text.
  const std::string expected = PopplerText(area_);
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(form_.get(), Qt::Key_C, Qt::ControlModifier);
  const std::string text = QGuiApplication::clipboard()->text().toStdString();
  ASSERT_FALSE(text.empty() && !expected.empty())
      << "the engine gives no page text; pdftotext reads: " << expected.substr(0, 80);
  EXPECT_EQ(form_->PanelText(0), "Text copied to clipboard.");
  ExpectLikePdftotext(Words(text), expected);
}

TEST_F(RealCropTest, SavesTheCropAndThePageInTheNineKinds) {
  for (const char* tool : {"identify", "pngcheck", "tiffinfo", "gs"})
    if (!testsupport::HaveProgram(tool)) GTEST_SKIP() << "oracle " << tool << " is not installed";
  QString name;
  int32_t kind = 1;
  SetSaveDialogRun([&](TForm1&, const QString& title, QString& chosen, int32_t& chosenKind) {
    EXPECT_EQ(title, "Save As...");
    chosen = name;
    chosenKind = kind;
    return true;
  });
  const auto save = [&](const char* file, int32_t k) {
    name = QString::fromStdString((dir_ / file).string());
    kind = k;
    messages_.clear();
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    return name;
  };
  const std::string size = std::to_string(area_.width()) + "x" + std::to_string(area_.height());
  const struct {
    const char* file;
    int32_t kind;
    const char* format;
  } pictures[] = {{"a.jpg", 2, "JPEG"}, {"a.gif", 3, "GIF"}, {"a.png", 4, "PNG"}, {"a.bmp", 5, "BMP3"},
                  {"a.tif", 9, "TIFF"}};
  for (const auto& p : pictures) {
    const QString written = save(p.file, p.kind);
    EXPECT_EQ(messages_, QStringList{"Image in crop area is saved to " + written});
    const auto r = RunOracle({"identify", "-format", "%m %wx%h", written.toStdString()});
    EXPECT_EQ(r.out, std::string(p.format) + " " + size) << p.file << r.err;
  }
  // The PNG is compressed: well below the raw pixels' size.
  const auto png = RunOracle({"pngcheck", (dir_ / "a.png").string()});
  EXPECT_EQ(png.exitCode, 0) << png.out;
  EXPECT_LT(std::filesystem::file_size(dir_ / "a.png"), uintmax_t(area_.width()) * area_.height() * 3 / 4);
  const auto tiff = RunOracle({"tiffinfo", (dir_ / "a.tif").string()});
  EXPECT_NE(tiff.out.find("LZW"), std::string::npos) << tiff.out;
  // The saved crop is poppler's crop at the rendering resolution.
  ExpectLikePoppler(QImage(QString::fromStdString((dir_ / "a.png").string())), Poppler(file_, 1, form_->ViewDpi, area_));

  // Vector kinds take the whole page.
  const QString eps = save("page.eps", 6);
  EXPECT_EQ(messages_, QStringList{"Saved to " + eps + "."});
  const auto gs = RunOracle({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox", eps.toStdString()});
  EXPECT_EQ(gs.exitCode, 0) << gs.err;
  EXPECT_NE(gs.err.find("%%BoundingBox"), std::string::npos) << gs.err;
  const QString emf = save("page.emf", 8);
  EXPECT_TRUE(QFileInfo(emf).size() > 0);
  if (testsupport::HaveProgram("emf2svg-conv")) {
    const auto svg = RunOracle({"emf2svg-conv", "-i", emf.toStdString(), "-o", (dir_ / "page.svg").string()});
    EXPECT_EQ(svg.exitCode, 0) << svg.err;
    EXPECT_NE(testsupport::ReadFileBytes(dir_ / "page.svg").find("<svg"), std::string::npos);
  }
  const QString wmf = save("page.wmf", 7);
  EXPECT_TRUE(QFileInfo(wmf).size() > 0);
  // Both metafiles are framed at the page's own size, whatever the
  // resolution the page is shown at: the EMF header's frame in 0.01 mm, the
  // placeable WMF header's box in units per inch.
  double pageWidth = 0, pageHeight = 0;
  ASSERT_EQ(std::sscanf(PdfInfo(file_)["Page size"].c_str(), "%lf x %lf", &pageWidth, &pageHeight), 2);
  const std::string emfBytes = testsupport::ReadFileBytes(emf.toStdString());
  ASSERT_GE(emfBytes.size(), 40u);
  int32_t frame[4];
  std::memcpy(frame, emfBytes.data() + 24, sizeof frame);
  EXPECT_NEAR((frame[2] - frame[0]) / 100.0, pageWidth * 25.4 / 72, 0.5);
  EXPECT_NEAR((frame[3] - frame[1]) / 100.0, pageHeight * 25.4 / 72, 0.5);
  const std::string wmfBytes = testsupport::ReadFileBytes(wmf.toStdString());
  ASSERT_GE(wmfBytes.size(), 22u);
  int16_t box[4];
  uint16_t unitsPerInch = 0;
  std::memcpy(box, wmfBytes.data() + 6, sizeof box);
  std::memcpy(&unitsPerInch, wmfBytes.data() + 14, 2);
  ASSERT_GT(unitsPerInch, 0);
  EXPECT_NEAR(double(box[2] - box[0]) / unitsPerInch, pageWidth / 72, 0.02);
  EXPECT_NEAR(double(box[3] - box[1]) / unitsPerInch, pageHeight / 72, 0.02);
  if (testsupport::HaveProgram("wmf2svg")) {
    // libwmf reads the same size: the picture's width and height in points.
    const auto svg = RunOracle({"wmf2svg", "-o", (dir_ / "wmf.svg").string(), wmf.toStdString()});
    EXPECT_EQ(svg.exitCode, 0) << svg.err;
  }
  // No intermediate file is left beside the written ones.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".lumbrafold", 0), std::string::npos) << entry.path();

  // The crop's text.
  const QString txt = save("a.txt", 1);
  EXPECT_EQ(messages_, QStringList{"Text in crop area is saved to " + txt});
  EXPECT_TRUE(QFileInfo::exists(txt));
}

// A typed extension of another kind than the chosen one does not carry the
// chosen kind's bytes: the name takes the kind's extension (a text file only
// gives up a picture kind's extension).
TEST_F(RealCropTest, ATypedExtensionOfAnotherKindGivesWayToTheChosenKind) {
  if (!testsupport::HaveProgram("identify")) GTEST_SKIP() << "oracle identify is not installed";
  QString name;
  int32_t kind = 1;
  SetSaveDialogRun([&](TForm1&, const QString&, QString& chosen, int32_t& chosenKind) {
    chosen = name;
    chosenKind = kind;
    return true;
  });
  const struct {
    const char* typed;
    int32_t kind;
    const char* written;
    const char* format;  // as identify reads it; empty for text
  } cases[] = {{"x.gif", 4, "x.png", "PNG"},     {"x.jpeg", 2, "x.jpg", "JPEG"}, {"x", 9, "x.tif", "TIFF"},
               {"crop.png", 1, "crop.txt", ""}, {"notes.log", 1, "notes.log", ""}};
  for (const auto& c : cases) {
    name = QString::fromStdString((dir_ / c.typed).string());
    kind = c.kind;
    messages_.clear();
    QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
    const std::string written = (dir_ / c.written).string();
    ASSERT_TRUE(std::filesystem::exists(written)) << c.typed;
    if (std::string(c.typed) != c.written) {
      EXPECT_FALSE(std::filesystem::exists(dir_ / c.typed)) << c.typed;
    }
    if (*c.format) {
      EXPECT_EQ(messages_, QStringList{"Image in crop area is saved to " + QString::fromStdString(written)});
      EXPECT_EQ(RunOracle({"identify", "-format", "%m", written}).out, c.format) << c.typed;
    } else {
      EXPECT_EQ(messages_, QStringList{"Text in crop area is saved to " + QString::fromStdString(written)});
      EXPECT_EQ(Words(testsupport::ReadFileBytes(written)), Words(form_->GetCropText().toStdString()));
    }
  }

  // Save document as: the text of every page under a picture kind's name
  // goes into a text file.
  name = QString::fromStdString((dir_ / "doc.gif").string());
  kind = 1;
  messages_.clear();
  form_->SaveDocumentAs1->trigger();
  const QString text = QString::fromStdString((dir_ / "doc.txt").string());
  EXPECT_EQ(messages_, QStringList{"PDF document is saved to " + text});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "doc.gif"));
  EXPECT_NE(Words(testsupport::ReadFileBytes(text.toStdString())), "");
}

TEST_F(RealCropTest, EnterInThePreviewFieldsAppliesThemAndOkCopiesTheEnlargedCrop) {
  std::vector<std::string> seen;
  OnNextModal([&seen](QWidget* modal) {
    auto* dialog = dynamic_cast<TForm5*>(modal);
    ASSERT_NE(dialog, nullptr);
    // The DPI mode; a new resolution typed and Enter pressed.
    dialog->SetRadioIndex(0);
    QTest::mouseDClick(dialog->Edit1, Qt::LeftButton);
    dialog->Edit1->selectAll();
    QTest::keyClicks(dialog->Edit1, "144");
    QTest::keyClick(dialog->Edit1, Qt::Key_Return);
    seen.push_back("turns " + std::to_string(dialog->QuarterTurns));
    seen.push_back("visible " + std::to_string(dialog->isVisible()));
    if (dialog->PreviewPicture())
      seen.push_back("preview " + std::to_string(dialog->PreviewPicture()->Width()) + "x" +
                     std::to_string(dialog->PreviewPicture()->Height()));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  });
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(form_.get(), Qt::Key_I, Qt::ControlModifier);
  const TCropArea at144 = form_->CropAreaAtDpi(144);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "turns 0");  // Enter did not press "Rotate"
  EXPECT_EQ(seen[1], "visible 1");
  EXPECT_EQ(seen[2], "preview " + std::to_string(at144.Width) + "x" + std::to_string(at144.Height));
  EXPECT_EQ(form_->PreviewDpi, 144);
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(at144.Width, at144.Height));
  EXPECT_EQ(form_->PanelText(0), "Enlarged image copied to clipboard.");

  // Closing the preview with its close box copies nothing.
  bool shown = false;
  OnNextModal([&shown](QWidget* modal) {
    shown = dynamic_cast<TForm5*>(modal) != nullptr;
    modal->close();
  });
  QGuiApplication::clipboard()->clear();
  QApplication::setActiveWindow(form_.get());
  QTest::keyClick(form_.get(), Qt::Key_I, Qt::ControlModifier);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
  EXPECT_EQ(form_->PanelText(0), "Cancelled by user.");
}

TEST_F(RealCropTest, QuickSaveNumbersItsFilesInTheChosenFolder) {
  if (!testsupport::HaveProgram("identify")) GTEST_SKIP() << "oracle identify is not installed";
  form_->QuickSave = true;
  form_->AutoSaveFolder = QString::fromStdString((dir_ / "quick").string());
  form_->FileType = 3;  // PNG
  form_->NamingConvention = 0;
  QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(form_.get(), Qt::Key_S, Qt::ControlModifier);
  const std::string stem = "004-pdflatex-4-pages__pdflatex-4-pages";
  for (const char* n : {"001", "002"}) {
    const std::filesystem::path written = dir_ / "quick" / (stem + n + ".png");
    ASSERT_TRUE(std::filesystem::exists(written)) << written;
    const auto r = RunOracle({"identify", "-format", "%m %wx%h", written.string()});
    EXPECT_EQ(r.out, "PNG " + std::to_string(area_.width()) + "x" + std::to_string(area_.height()));
  }
  EXPECT_EQ(form_->PanelText(0),
            "Image in crop area is saved to " + QString::fromStdString((dir_ / "quick" / (stem + "002.png")).string()));
}

// The program's own message boxes: a failure shows the error icon, and a
// file that is not there is reported as missing.
TEST_F(RealEngineTest, AMissingFileIsReportedAsMissingInAnErrorBox) {
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  SetMessageHandler(nullptr);
  const auto boxFor = [&](const std::string& opened) {
    std::pair<QMessageBox::Icon, QString> seen{QMessageBox::NoIcon, QString()};
    OnNextModal([&seen](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) seen = {box->icon(), box->text()};
      modal->close();
    });
    form_->OpenPdfFile(QString::fromStdString(opened));
    return seen;
  };
  const std::string missing = (dir_ / "gone.pdf").string();
  EXPECT_EQ(boxFor(missing),
            std::make_pair(QMessageBox::Critical, "The file " + QString::fromStdString(missing) + " does not exist."));
  const std::string junk = (dir_ / "junk.pdf").string();
  testsupport::WriteFileBytes(junk, "not a PDF at all");
  EXPECT_EQ(boxFor(junk), std::make_pair(QMessageBox::Critical, "The file " + QString::fromStdString(junk) +
                                                                    " cannot be opened as a PDF document."));
  // The shown document stays.
  EXPECT_EQ(form_->PdfFileName, QString::fromStdString(file));
}

TEST_F(RealEngineTest, ALongFileNameIsCutWithAnEllipsisInTheStatusBar) {
  const std::string file = (dir_ / (std::string(150, 'n') + "-end.pdf")).string();
  std::filesystem::copy_file(Corpus(kTextDocument), file);
  Start({QString::fromStdString(file)});
  const QString shown = "File: " + QFileInfo(QString::fromStdString(file)).fileName();
  TStatusPanel* panel = nullptr;
  for (TStatusPanel* p : form_->StatusBar1->findChildren<TStatusPanel*>())
    if (p->text() == shown) panel = p;
  ASSERT_NE(panel, nullptr) << form_->PanelText(1).toStdString();
  // The whole name stays the panel's text; what is seen is cut in the
  // middle, keeping the start and the end, and fits the panel.
  const QString seen = panel->ShownText();
  EXPECT_TRUE(seen.contains(QChar(0x2026))) << seen.toStdString();
  EXPECT_TRUE(seen.startsWith("File: nnn")) << seen.toStdString();
  EXPECT_TRUE(seen.endsWith("-end.pdf")) << seen.toStdString();
  EXPECT_LE(panel->fontMetrics().horizontalAdvance(seen), panel->contentsRect().width());
  // A short text is shown whole.
  form_->ShowStatus("Ready.");
  EXPECT_EQ(static_cast<TStatusPanel*>(form_->StatusBar1->findChildren<TStatusPanel*>()[0])->ShownText(), "Ready.");
}

TEST_F(RealEngineTest, EscClosesTheHotKeySettingsAndIsNoHotKey) {
  Start({QString::fromStdString(Corpus(kTextDocument))});
  std::vector<std::string> seen;
  OnNextModal([&seen](QWidget* modal) {
    auto* dialog = dynamic_cast<THotKeyForm*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->hkCopyText->setFocus();
    const TShortCut before = dialog->hkCopyText->HotKey();
    QTest::keyClick(dialog->hkCopyText, Qt::Key_Escape);
    seen.push_back(dialog->hkCopyText->HotKey() == before ? "kept" : "changed");
    seen.push_back(dialog->isVisible() ? "open" : "closed");
    if (dialog->isVisible()) dialog->reject();
  });
  form_->HotkeySettings1->trigger();
  EXPECT_EQ(seen, (std::vector<std::string>{"kept", "closed"}));
}

// This process's children: pid and "pid (name) state".
std::vector<std::pair<int, std::string>> ChildProcesses() {
  std::vector<std::pair<int, std::string>> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = testsupport::ReadFileBytes((entry.path() / "stat").string());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
      found.emplace_back(std::atoi(stat.c_str()), stat.substr(0, close + 1) + " " + state);
  }
  return found;
}

// The web link of the about box is opened by a program started apart from
// this one: once it has ended, no finished child of ours remains.
TEST_F(RealEngineTest, TheAboutBoxLinkLeavesNoFinishedChildBehind) {
  // An opener of the test's own stands for the desktop's.
  const std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path marker = dir_ / "opened";
  // The marker appears only once written whole: the shell creates a file it
  // redirects to before echo has written a byte.
  testsupport::WriteFileBytes((bin / "xdg-open").string(), "#!/bin/sh\necho \"$1\" > '" + marker.string() +
                                                              ".part' && mv '" + marker.string() + ".part' '" +
                                                              marker.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  Start({QString::fromStdString(Corpus(kTextDocument))});
  const auto before = ChildProcesses();
  OnNextModal([](QWidget* modal) {
    auto* about = dynamic_cast<TForm2*>(modal);
    ASSERT_NE(about, nullptr);
    QTest::mouseClick(about->Label4, Qt::LeftButton, Qt::NoModifier, about->Label4->rect().center());
    about->accept();
  });
  form_->About1->trigger();
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, testsupport::kPatienceSeconds * 1000));
  EXPECT_NE(testsupport::ReadFileBytes(marker.string()).find("http"), std::string::npos);
  // Once every child started since has gone (a finished child that is never
  // waited for stays), a look at what is left.
  const auto started = [&] {
    std::vector<std::string> found;
    for (const auto& child : ChildProcesses())
      if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.first == child.first; }))
        found.push_back(child.second);
    return found;
  };
  static_cast<void>(QTest::qWaitFor([&] { return started().empty(); }, testsupport::kPatienceSeconds * 1000));
  std::vector<std::string> zombies;
  for (const auto& child : ChildProcesses())
    if (child.second.back() == 'Z') zombies.push_back(child.second);
  EXPECT_TRUE(zombies.empty()) << zombies.front();
}

TEST_F(RealEngineTest, SavesTheDocumentAsTextAndShowsItsProperties) {
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  // Properties against pdfinfo.
  const QStringList lines = form_->DocumentPropertiesText().split("\r\n");
  auto info = PdfInfo(file);
  ASSERT_EQ(lines.size(), 28);
  EXPECT_EQ(lines[9], "PDF Version : " + QString::fromStdString(info["PDF version"]));
  EXPECT_EQ(lines[5], "Creator     : " + QString::fromStdString(info["Creator"]));
  EXPECT_EQ(lines[6], "Producer    : " + QString::fromStdString(info["Producer"]));
  EXPECT_EQ(lines[13], "Total Page  : " + QString::fromStdString(info["Pages"]));
  EXPECT_EQ(lines[12], "Page Size   : 8.27 x 11.69 in");  // 595.276 x 841.89 points
  EXPECT_EQ(lines[15], "Encryption  : No");
  EXPECT_EQ(lines[11], "File Size   : " + QString::number(std::filesystem::file_size(file) * 100 / 1024 / 100.0) +
                           "KB(" + QString::number(std::filesystem::file_size(file)) + " Bytes)");

  // Every page's text, against pdftotext.
  const QString out = QString::fromStdString((dir_ / "all.txt").string());
  SetSaveDialogRun([&](TForm1&, const QString&, QString& chosen, int32_t& kind) {
    chosen = out;
    kind = 1;
    return true;
  });
  form_->SaveDocumentAs1->trigger();
  EXPECT_EQ(messages_, QStringList{"PDF document is saved to " + out});
  const auto r = RunOracle({"pdftotext", file, "-"});
  const std::string saved = testsupport::ReadFileBytes(out.toStdString());
  ASSERT_FALSE(Words(saved).empty() && !Words(r.out).empty())
      << "the engine gives no page text; pdftotext reads: " << Words(r.out).substr(0, 80);
  ExpectLikePdftotext(Words(saved), Words(r.out));
}

TEST_F(RealEngineTest, AsksForThePasswordOfAnEncryptedFileWithoutShowingIt) {
  if (!testsupport::HaveProgram("qpdf")) GTEST_SKIP() << "oracle qpdf is not installed";
  const std::string locked = (dir_ / "locked.pdf").string();
  const auto q = RunOracle({"qpdf", "--encrypt", "open sesame", "owner", "256", "--", Corpus(kTextDocument), locked});
  ASSERT_EQ(q.exitCode, 0) << q.err;
  std::vector<std::string> seen, prompts;
  const auto answer = [&seen, &prompts](const char* password) {
    return [&seen, &prompts, password](QWidget* modal) {
      auto* box = qobject_cast<QInputDialog*>(modal);
      ASSERT_NE(box, nullptr);
      auto* edit = box->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      seen.push_back(box->windowTitle().toStdString() + "|" + edit->text().toStdString() + "|" +
                     std::to_string(edit->echoMode() == QLineEdit::Password));
      prompts.push_back(box->labelText().toStdString());
      QTest::keyClicks(edit, password);
      QTest::keyClick(edit, Qt::Key_Return);
    };
  };
  Start({});
  OnNextModal([&](QWidget* modal) {
    answer("wrong")(modal);
    OnNextModal(answer("open sesame"));
  });
  form_->OpenPdfFile(QString::fromStdString(locked));
  // Empty each time, its text hidden.
  EXPECT_EQ(seen, (std::vector<std::string>{"PDF Password||1", "PDF Password||1"}));
  // The second box says that the first password was wrong.
  EXPECT_EQ(prompts, (std::vector<std::string>{
                         "This PDF document is encrypted. Enter the password to open the document: ",
                         "The password is not correct. Enter the password to open the document: "}));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
  EXPECT_EQ(form_->PageCount, 4);
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(locked, 1, form_->ViewDpi, {}, "open sesame"));
  const QStringList lines = form_->DocumentPropertiesText().split("\r\n");
  EXPECT_EQ(lines[15], "Encryption  : 256-bit encryption");
  EXPECT_TRUE(lines[27].startsWith("Encryption Level")) << lines[27].toStdString();
  EXPECT_TRUE(lines[27].endsWith("256-bit AES (Acrobat X)") || lines[27].endsWith("256-bit AES (Acrobat 9.x)"))
      << lines[27].toStdString();

  // The page's text, read from the file with the password that opened it.
  const auto r = RunOracle({"pdftotext", "-upw", "open sesame", "-f", "1", "-l", "1", locked, "-"});
  QGuiApplication::clipboard()->clear();
  QApplication::setActiveWindow(form_.get());
  QTest::keyClick(form_.get(), Qt::Key_C, Qt::ControlModifier);
  const std::string text = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_FALSE(text.empty() && !Words(r.out).empty())
      << "the engine gives no page text; pdftotext reads: " << Words(r.out).substr(0, 80);
  ExpectLikePdftotext(Words(text), Words(r.out));

  // Cancel ends the prompts at once and keeps the shown document.
  seen.clear();
  OnNextModal([&seen](QWidget* modal) {
    seen.push_back("asked");
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  form_->OpenPdfFile(QString::fromStdString(locked));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(form_->PageCount, 4);
  EXPECT_TRUE(messages_.isEmpty());
}

// File > Associate from a program folder the user cannot write (an
// installed program's): the sample document goes to the user's own data
// folder, where the real engine writes it; when no folder takes it, the
// message says why.
TEST_F(RealEngineTest, TheAssociationsSampleGoesWhereTheUserCanWrite) {
  for (const char* tool : {"chattr", "qpdf"}) REQUIRE_PROGRAM(tool);
  SetShellLauncher([](const std::vector<std::string>&) { return true; });
  const std::filesystem::path program = dir_ / "program";
  std::filesystem::create_directories(program);
  // Read-only, also for the super-user: the folder is made immutable.
  std::filesystem::permissions(program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  RunOracle({"chattr", "+i", program.string()});
  struct TUndo {
    std::filesystem::path folder;
    ~TUndo() {
      testsupport::RunOracle({"chattr", "-i", folder.string()});
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      TForm1::SetProgramFolderForTesting({});
      SetShellLauncher(nullptr);
    }
  } undo{program};
  if (std::ofstream(program / "probe").is_open()) GTEST_SKIP() << "no folder can be made read-only here";
  TForm1::SetProgramFolderForTesting(QString::fromStdString(program.string()));
  Start({});
  form_->SetAsDefaultPDFReader1Click();
  const std::filesystem::path sample = dir_ / "data" / "lumbrafold" / "sample.pdf";
  EXPECT_EQ(messages_, QStringList{"Lumbrafold has been associated with .PDF extension now."});
  ASSERT_TRUE(std::filesystem::exists(sample));
  EXPECT_FALSE(std::filesystem::exists(program / "sample.pdf"));
  const auto check = RunOracle({"qpdf", "--check", sample.string()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const auto text = RunOracle({"pdftotext", sample.string(), "-"});
  EXPECT_NE(text.out.find("This is a sample PDF document."), std::string::npos) << text.out;

  // Neither folder can be written: both are named, each with its reason.
  std::filesystem::remove_all(dir_ / "data" / "lumbrafold");
  testsupport::WriteFileBytes(dir_ / "data" / "lumbrafold", "a file in the folder's place");
  messages_.clear();
  form_->SetAsDefaultPDFReader1Click();
  ASSERT_EQ(messages_.size(), 1);
  const std::string message = messages_[0].toStdString();
  EXPECT_EQ(message.rfind("The sample document could not be saved to " + (program / "sample.pdf").string() + " (", 0),
            0u)
      << message;
  EXPECT_TRUE(message.find(".pdf (Operation not permitted) nor") != std::string::npos ||
              message.find(".pdf (Permission denied) nor") != std::string::npos)
      << message;
  EXPECT_NE(message.find(" nor to " + sample.string() + " (the folder cannot be made)."), std::string::npos) << message;
}

}  // namespace
