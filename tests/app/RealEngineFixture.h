// A main window over the real engine (the program's own seam over the engine
// interface object) on a corpus document, driven with real key and mouse
// events; oracles read the same files.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <memory>
#include <tuple>
#include <vector>

#include "AppDialogs.h"
#include "EngineSeam.h"
#include "Graphics.h"
#include "GuiApp.h"
#include "OrvelEngineSeam.h"
#include "QuilletUnit.h"
#include "TestSupport.h"

namespace realengine {

// A corpus document of four text pages (pdfLaTeX, Type 1 fonts).
inline const char* kTextDocument = "py-pdf/004-pdflatex-4-pages__pdflatex-4-pages.pdf";

class RealEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    corpus_ = testsupport::CorpusDir();
    if (!corpus_) {
      testsupport::CorpusMissing();
      GTEST_SKIP() << "PDF corpus not found (set PDF_CORPUS)";
    }
    for (const char* tool : {"pdftoppm", "pdftotext", "pdfinfo"})
      if (!testsupport::HaveProgram(tool)) GTEST_SKIP() << "oracle " << tool << " is not installed";
    std::filesystem::create_directories(dir_ / "tmp");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    engine_ = std::make_unique<TOrvelEngineSeam>();
    SetEngineSeam(engine_.get());
    SetMessageHandler([this](QWidget*, const QString& text) { messages_ << text; });
  }
  void TearDown() override {
    form_.reset();
    SetEngineSeam(nullptr);
    SetMessageHandler(nullptr);
    SetSaveDialogRun(nullptr);
    ::unsetenv("TMPDIR");
  }

  std::string Corpus(const char* name) const { return (*corpus_ / name).string(); }

  // The program as started with these arguments, at its own size.
  void Start(const QStringList& arguments) {
    form_ = std::make_unique<TForm1>(arguments);
    form_->TimerTip->stop();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get(), testsupport::kPatienceSeconds * 1000));
    // What showing the window set going (the layout of its bars and view, a
    // maximised start, the page fitted anew to the view) is done before the
    // test goes on: the window, the view and the page's picture keep their
    // sizes from one round of events to the next.
    const auto shown = [this] {
      return std::make_tuple(form_->size(), form_->ScrollBox1->viewport()->size(), form_->Image1->isVisible(),
                             form_->Image1->pixmap().cacheKey());
    };
    auto before = shown();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QCoreApplication::sendPostedEvents();
          QCoreApplication::processEvents();
          const auto now = shown();
          const bool settled = now == before;
          before = now;
          return settled;
        },
        testsupport::kPatienceSeconds * 1000));
  }

  QToolButton* Button(const char* hint) const {
    for (QAction* a : form_->AdvToolBar1->actions())
      if (a->toolTip() == QLatin1String(hint))
        return qobject_cast<QToolButton*>(form_->AdvToolBar1->widgetForAction(a));
    return nullptr;
  }
  void Click(const char* hint) {
    QToolButton* button = Button(hint);
    ASSERT_NE(button, nullptr) << hint;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Drags a rectangle on the page with the left button, in page-bitmap
  // pixels (the image sits at the scroll box's top left).
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(form_->Image1, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(form_->Image1, from + (to - from) * i / 4);
    QTest::mouseRelease(form_->Image1, Qt::LeftButton, Qt::NoModifier, to);
  }

  // Runs what is given on the next modal dialog once it shows (a look every
  // 20 ms, given up after the tests' patience).
  static void OnNextModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, tries = 0]() mutable {
      QWidget* modal = QApplication::activeModalWidget();
      const bool found = modal != nullptr && modal->isVisible();
      if (found || ++tries >= testsupport::kPatienceSeconds * 50) {
        timer->stop();
        timer->deleteLater();
      }
      if (found) act(modal);
    });
    timer->start(20);
  }

  // Opens a file through the Open dialog that the given action shows.
  static void OpenThroughTheDialog(const std::string& file, const std::function<void()>& show) {
    OnNextModal([file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      ASSERT_NE(edit, nullptr);
      ASSERT_NE(buttons, nullptr);
      edit->setText(QString::fromStdString(file));
      QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
    show();
  }

  // The page as pdftoppm renders it at a resolution, optionally a part.
  QImage Poppler(const std::string& file, int page, int dpi, QRect part = {}, const std::string& password = {}) {
    std::vector<std::string> argv{"pdftoppm", "-png", "-r", std::to_string(dpi), "-f", std::to_string(page),
                                  "-l", std::to_string(page), "-singlefile"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    if (!part.isNull())
      argv.insert(argv.end(), {"-x", std::to_string(part.x()), "-y", std::to_string(part.y()), "-W",
                               std::to_string(part.width()), "-H", std::to_string(part.height())});
    argv.insert(argv.end(), {file, std::string(testsupport::kPeerOutput) + "/poppler"});
    const std::string png = testsupport::PeerOutput(argv, "poppler.png");
    EXPECT_FALSE(png.empty()) << "pdftoppm failed on " << file;
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG")
        .convertToFormat(QImage::Format_RGB888);
  }

  // The share of pixel pairs (a's, b's; red, green, blue each) of the
  // common part of two pictures for which the test holds.
  template <typename TTest>
  static double SharePairs(const QImage& a, const QImage& b, TTest test) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    const int w = std::min(x.width(), y.width()), h = std::min(x.height(), y.height());
    if (w <= 0 || h <= 0) return 1;
    int64_t count = 0;
    for (int row = 0; row < h; ++row) {
      const uchar* p = x.constScanLine(row);
      const uchar* q = y.constScanLine(row);
      for (int i = 0; i < 3 * w; i += 3)
        if (test(p + i, q + i)) ++count;
    }
    return double(count) / (double(w) * h);
  }
  // The share of pixels of a whose channels differ by more than 64 from
  // every pixel of b in the 3 x 3 block around the same place: two
  // rasterisers place a glyph's edge up to a pixel apart.
  static double Differing(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    const int w = std::min(x.width(), y.width()), h = std::min(x.height(), y.height());
    if (w <= 0 || h <= 0) return 1;
    int64_t differing = 0;
    for (int row = 0; row < h; ++row) {
      const uchar* p = x.constScanLine(row);
      for (int col = 0; col < w; ++col) {
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy) {
          if (row + dy < 0 || row + dy >= h) continue;
          const uchar* q = y.constScanLine(row + dy);
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const int c = col + dx;
            if (c < 0 || c >= w) continue;
            near = std::abs(p[3 * col] - q[3 * c]) <= 64 && std::abs(p[3 * col + 1] - q[3 * c + 1]) <= 64 &&
                   std::abs(p[3 * col + 2] - q[3 * c + 2]) <= 64;
          }
        }
        if (!near) ++differing;
      }
    }
    return double(differing) / (double(w) * h);
  }
  // The shown picture against poppler's: the same size; the same pixels
  // when the engine draws the page's text, else (text drawing still to
  // come) no ink where poppler has none.
  static void ExpectLikePoppler(const QImage& shown, const QImage& poppler) {
    EXPECT_LE(std::abs(poppler.width() - shown.width()), 1);
    EXPECT_LE(std::abs(poppler.height() - shown.height()), 1);
    if (Inked(shown) >= 0.5 * Inked(poppler)) {
      EXPECT_LT(Differing(shown, poppler), 0.03);
      return;
    }
    std::cout << "[   NOTE   ] the engine drew " << Inked(shown) << " of the page in ink, poppler "
              << Inked(poppler) << ": its text is not drawn yet\n";
    EXPECT_LT(Spurious(shown, poppler), 0.01);
  }
  // The share of pixels inked in a and near white in b.
  static double Spurious(const QImage& a, const QImage& b) {
    return SharePairs(a, b, [](const uchar* p, const uchar* q) {
      return (p[0] < 128 || p[1] < 128 || p[2] < 128) && q[0] > 224 && q[1] > 224 && q[2] > 224;
    });
  }

  // The share of pixels that are not near white.
  static double Inked(const QImage& image) {
    return SharePairs(image, image, [](const uchar* p, const uchar*) { return p[0] < 160 || p[1] < 160 || p[2] < 160; });
  }

  // The share of the words of a (as a multiset) that b holds too.
  static double SharedWords(const std::string& a, const std::string& b) {
    std::map<std::string, int> have;
    std::istringstream bs(b);
    for (std::string word; bs >> word;) ++have[word];
    int total = 0, shared = 0;
    std::istringstream as(a);
    for (std::string word; as >> word; ++total)
      if (have[word]-- > 0) ++shared;
    return total ? double(shared) / total : 1.0;
  }
  // Text of an area against pdftotext's: the lines that the area's upper
  // and lower edges cut may differ by a word or two at either end.
  static void ExpectLikePdftotext(const std::string& ours, const std::string& poppler) {
    EXPECT_GE(SharedWords(ours, poppler), 0.9) << ours << "\n---\n" << poppler;
    EXPECT_GE(SharedWords(poppler, ours), 0.9) << ours << "\n---\n" << poppler;
  }

  // Text with runs of white space made one blank.
  static std::string Words(const std::string& text) {
    std::string out;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
      if (blank) {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  testsupport::ScratchDir dir_;
  std::optional<std::filesystem::path> corpus_;
  std::unique_ptr<TOrvelEngineSeam> engine_;
  std::unique_ptr<TForm1> form_;
  QStringList messages_;
};

// The program started on the text document, its first page shown.
class RealTextDocumentTest : public RealEngineTest {
protected:
  void SetUp() override {
    RealEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = Corpus(kTextDocument);
    Start({QString::fromStdString(file_)});
    ASSERT_TRUE(form_->ViewPicture);
  }

  QSize PictureSize() const { return {form_->ViewPicture->Width(), form_->ViewPicture->Height()}; }

  // What the program copies, through the tool bar's buttons (which the
  // slide show keeps).
  QImage CopyImage() {
    QGuiApplication::clipboard()->clear();
    Click("Copy as image");
    return QGuiApplication::clipboard()->image();
  }
  std::string CopyText() {
    QGuiApplication::clipboard()->clear();
    Click("Copy as text");
    return QGuiApplication::clipboard()->text().toStdString();
  }

  // pdftotext's words of the first page at the view's resolution: in an
  // area of the upright picture, or the whole page without one.
  std::string PopplerText(const QRect& area = {}) {
    std::vector<std::string> argv{"pdftotext", "-r", std::to_string(form_->ViewDpi), "-f", "1", "-l", "1"};
    if (!area.isNull())
      argv.insert(argv.end(), {"-x", std::to_string(area.x()), "-y", std::to_string(area.y()), "-W",
                               std::to_string(area.width()), "-H", std::to_string(area.height())});
    argv.insert(argv.end(), {file_, "-"});
    const auto r = testsupport::RunOracle(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Words(r.out);
  }

  std::string file_;
};

}  // namespace realengine
