// The view on the real engine when it shows the page at another size or
// turned: a crop frame drawn before is never left over a picture it was not
// drawn on (every such command ends the crop tool, as Zoom In does; Actual
// Size, which draws nothing anew, keeps it over the same pixels), and a
// turned page wider than the view can be scrolled and panned to its far
// edge.
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTransform>

#include "Graphics.h"
#include "RealEngineFixture.h"

namespace {

using realengine::RealTextDocumentTest;

class RealRefitTest : public RealTextDocumentTest {
protected:
  void SetUp() override {
    RealTextDocumentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(form_->FitMode, 3);
  }

  QRect Viewport() const { return form_->ScrollBox1->viewport()->rect(); }

  // The text block of the page at the view's resolution.
  QRect TextArea() const {
    const int w = form_->ViewPicture->Width(), h = form_->ViewPicture->Height();
    return QRect(QPoint(w / 10, h / 8), QPoint(w * 9 / 10, h / 3));
  }
  // Switches the tool on and frames the text block.
  QRect FrameText() {
    if (!form_->CropToolOn()) Click("Cropping tool");
    EXPECT_TRUE(form_->CropToolOn());
    const QRect area = TextArea();
    Drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
    EXPECT_TRUE(form_->CropAreaDrawn());
    return area;
  }
};

// Each command that draws the page at another resolution or turns it,
// given after a frame was drawn in fit width: the tool is off, the picture
// shows no frame, and both copies take the whole page as it is now shown.
TEST_F(RealRefitTest, ACommandThatShowsThePageAtAnotherSizeOrTurnEndsTheCrop) {
  const struct {
    const char* name;
    std::function<void()> before;  // run before the frame is drawn
    std::function<void()> command;
    int turns;
  } cases[] = {
      {"Fit Page", [] {}, [&] { Click("Fit Page"); }, 0},
      {"Zoom Out after Zoom In", [&] { Click("Zoom In"); }, [&] { Click("Zoom Out"); }, 0},
      {"Zoom To 60",
       [] {},
       [&] {
         OnNextModal([](QWidget* modal) {
           auto* edit = modal->findChild<QLineEdit*>();
           ASSERT_NE(edit, nullptr);
           edit->setText("60");
           QTest::keyClick(edit, Qt::Key_Enter);
         });
         form_->ZoomTo1Click();
       },
       0},
      {"a wider window", [] {}, [&] { form_->resize(form_->width() + 240, form_->height()); }, 0},
      {"Rotate Counterclockwise", [] {}, [&] { Click("Rotate Counterclockwise"); }, 1},
      {"Rotate Clockwise", [] {}, [&] { Click("Rotate Clockwise"); }, 3},
  };
  const QSize startSize = form_->size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form_->resize(startSize);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->size() == startSize; }, testsupport::kPatienceSeconds * 1000));
    Click("Fit Width");
    c.before();
    const int dpi = form_->ViewDpi;
    FrameText();
    c.command();
    // A command redraws at once; a new window size once the window has it.
    if (c.turns == 0) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ViewDpi != dpi; }, testsupport::kPatienceSeconds * 1000))
          << "the command drew the page at the same size";
    }
    EXPECT_FALSE(form_->CropToolOn());
    EXPECT_FALSE(form_->Timer99->isActive());
    // Further ticks draw nothing over the page.
    form_->Timer99Timer();
    const QImage copied = CopyImage();
    EXPECT_EQ(copied.size(), PictureSize());
    const QImage poppler = Poppler(file_, 1, form_->ViewDpi).transformed(QTransform().rotate(-90.0 * c.turns));
    ExpectLikePoppler(copied, poppler);
    ExpectLikePoppler(form_->Image1->pixmap().toImage().copy(QRect(QPoint(0, 0), PictureSize())), poppler);
    ExpectLikePdftotext(Words(CopyText()), PopplerText());
  }
}

// Actual Size draws nothing anew: the frame stays over the same pixels and
// both copies take what it frames.
TEST_F(RealRefitTest, ActualSizeKeepsTheFrameOverThePixelsItFramed) {
  const QRect area = FrameText();
  const int dpi = form_->ViewDpi;
  Click("Actual Size");
  ASSERT_EQ(form_->FitMode, 2);
  ASSERT_EQ(form_->ViewDpi, dpi);
  EXPECT_TRUE(form_->CropToolOn());
  const QImage copied = CopyImage();
  EXPECT_EQ(copied.size(), area.size());
  ExpectLikePoppler(copied, Poppler(file_, 1, dpi, area));
  const std::string expected = PopplerText(area);
  ASSERT_GT(expected.size(), 100u);
  ExpectLikePdftotext(Words(CopyText()), expected);
}

// A window resize that leaves the page at its resolution keeps the frame
// over the text it framed.
TEST_F(RealRefitTest, ARefitAtTheSameResolutionKeepsTheFrame) {
  const QRect area = FrameText();
  const int dpi = form_->ViewDpi;
  const QSize taller(form_->width(), form_->height() + 40);
  form_->resize(taller);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->size() == taller; }, testsupport::kPatienceSeconds * 1000));
  ASSERT_EQ(form_->ViewDpi, dpi);
  EXPECT_TRUE(form_->CropToolOn());
  const QImage copied = CopyImage();
  EXPECT_EQ(copied.size(), area.size());
  ExpectLikePoppler(copied, Poppler(file_, 1, dpi, area));
  ExpectLikePdftotext(Words(CopyText()), PopplerText(area));
}

// A portrait page turned in fit width is wider than the view: the scroll
// box's horizontal bar reaches its right edge, and so does panning.
TEST_F(RealRefitTest, ATurnedPageWiderThanTheViewCanBeScrolledToItsRightEdge) {
  for (const char* turn : {"Rotate Counterclockwise", "Rotate Clockwise"}) {
    SCOPED_TRACE(turn);
    Click("Fit Width");
    ASSERT_LE(PictureSize().width(), Viewport().width());
    QCoreApplication::processEvents();
    EXPECT_FALSE(form_->ScrollBox1->horizontalScrollBar()->isVisible());
    Click(turn);
    QCoreApplication::processEvents();
    ASSERT_EQ(form_->Image1->size(), PictureSize());
    const int beyond = form_->Image1->width() - Viewport().width();
    ASSERT_GT(beyond, 100) << "the turned page is not wider than the view";
    QScrollBar* bar = form_->ScrollBox1->horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), form_->Image1->width() - Viewport().width());
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->Image1->x() + form_->Image1->width(), Viewport().width());
    // The page's right edge is in view: the window shows the picture's
    // last column.
    const QImage shown = form_->ScrollBox1->viewport()->grab().toImage();
    const QImage page = form_->Image1->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(Viewport().width() - 1, 5), page.pixelColor(page.width() - 1, 5));
    bar->setValue(0);
    QCoreApplication::processEvents();
    // Panning with the mouse (the tool off) reaches as far.
    ASSERT_FALSE(form_->CropToolOn());
    EXPECT_EQ(form_->PanLimitX, Viewport().width() - form_->Image1->width());
  }
  // Upright again, the page fits the width and the bar goes.
  Click("Fit Width");
  QCoreApplication::processEvents();
  EXPECT_FALSE(form_->ScrollBox1->horizontalScrollBar()->isVisible());
}

}  // namespace
