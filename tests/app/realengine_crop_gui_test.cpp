// The crop tool on the real engine in the views where the picture is not
// where fit width puts it: in Actual Size, where the page stands centred in
// the window, and after View > Rotate, where the picture is turned. A
// rectangle drawn there copies, as a picture and as text, what pdftoppm and
// pdftotext find in the same area of the page.
#include <QImage>
#include <QScrollArea>
#include <QTransform>

#include "Graphics.h"
#include "RealEngineFixture.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;
using testsupport::RunOracle;

class RealCropViewTest : public RealEngineTest {
protected:
  void SetUp() override {
    RealEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = Corpus(kTextDocument);
    Start({QString::fromStdString(file_)});
    ASSERT_TRUE(form_->ViewPicture);
  }

  // The text block of the upright page at the view's resolution, across the
  // whole column so that no line is cut at its ends.
  QRect TextArea() const {
    const int w = form_->ViewPicture->Width(), h = form_->ViewPicture->Height();
    return QRect(QPoint(w / 20, h / 8), QPoint(w * 19 / 20, h / 3));
  }

  // pdftotext's words in an area of the upright page at the view's
  // resolution.
  std::string PopplerText(const QRect& area) {
    const auto r = RunOracle({"pdftotext", "-r", std::to_string(form_->ViewDpi), "-f", "1", "-l", "1", "-x",
                              std::to_string(area.x()), "-y", std::to_string(area.y()), "-W",
                              std::to_string(area.width()), "-H", std::to_string(area.height()), file_, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Words(r.out);
  }

  // Copies the crop as a picture and as text and checks both against the
  // oracles' area of the upright page, the picture turned as the view is.
  void ExpectCopiesOf(const QRect& uprightArea, const QTransform& turn) {
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form_.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");
    const QImage copied = QGuiApplication::clipboard()->image();
    const QImage poppler = Poppler(file_, 1, form_->ViewDpi, uprightArea).transformed(turn);
    EXPECT_EQ(copied.size(), poppler.size());
    ExpectLikePoppler(copied, poppler);

    const std::string expected = PopplerText(uprightArea);
    ASSERT_GT(expected.size(), 100u) << "the area holds too little text to tell: " << expected;
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form_.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(form_->PanelText(0), "Text copied to clipboard.");
    ExpectLikePdftotext(Words(QGuiApplication::clipboard()->text().toStdString()), expected);
  }

  std::string file_;
};

// Actual Size after Fit Page: the page stands narrower than the window, in
// its middle. Pressing the mouse leaves it there; the frame follows the
// pointer, which moves over the screen as a user's does (events go to the
// window at fixed places, whatever the widget under them does).
TEST_F(RealCropViewTest, ACropDrawnInActualSizeCopiesThePictureAndTextUnderIt) {
  Click("Fit Page");
  Click("Actual Size");
  ASSERT_EQ(form_->FitMode, 2);
  QCoreApplication::processEvents();
  const QPoint place = form_->Image1->pos();
  ASSERT_GT(place.x(), 0) << "the page is not narrower than the view";
  Click("Cropping tool");
  ASSERT_TRUE(form_->CropToolOn());
  const QRect area = TextArea();
  QWindow* window = form_->windowHandle();
  const auto onScreen = [&](QPoint p) { return form_->Image1->mapTo(form_.get(), p); };
  const QPoint from = onScreen(area.topLeft()), to = onScreen(area.bottomRight() + QPoint(1, 1));
  QTest::mouseMove(window, from);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
  for (int i = 1; i <= 4; ++i) {
    QTest::mouseMove(window, from + (to - from) * i / 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->Image1->pos(), place) << "move " << i;
  }
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
  QTest::qWait(20);
  EXPECT_EQ(form_->Image1->pos(), place);
  ASSERT_EQ(form_->CropRect, (TCropRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1}));
  // The frame is drawn on the page where the pointer went: from its
  // top-left corner the top edge runs in dashes of five black pixels and
  // three white ones, whatever phase the frame's timer has reached.
  const QImage shown = form_->Image1->pixmap().toImage();
  int black = 0, white = 0;
  for (int x = area.left(); x < area.left() + 8; ++x) {
    const QColor c = shown.pixelColor(x, area.top());
    black += c == QColor(Qt::black);
    white += c == QColor(Qt::white);
  }
  EXPECT_EQ(black, 5);
  EXPECT_EQ(white, 3);
  ExpectCopiesOf(area, QTransform());
  // Another timer tick and the page is still where it stood.
  form_->Timer99Timer();
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->Image1->pos(), place);
}

// After each View > Rotate: the rectangle drawn on the turned picture
// captures the text of the same area of the page as the picture shows.
TEST_F(RealCropViewTest, ACropDrawnOnTheTurnedViewCopiesThePictureAndTextUnderIt) {
  const QRect upright = TextArea();
  const QSize pictureSize(form_->ViewPicture->Width(), form_->ViewPicture->Height());
  for (int turns = 1; turns <= 3; ++turns) {
    SCOPED_TRACE(turns);
    Click("Rotate Counterclockwise");
    ASSERT_EQ(form_->ViewQuarterTurns, turns);
    // Where the area lies on the picture turned by quarter turns
    // counterclockwise: the turned page put back at the origin.
    QTransform turn;
    turn.rotate(-90.0 * turns);
    const QRectF page = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(pictureSize)));
    turn *= QTransform::fromTranslate(-page.x(), -page.y());
    const QRect area = turn.mapRect(QRectF(upright)).toAlignedRect();
    ASSERT_EQ(QSize(form_->ViewPicture->Width(), form_->ViewPicture->Height()), page.size().toSize());
    Click("Cropping tool");
    ASSERT_TRUE(form_->CropToolOn());
    Drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    ExpectCopiesOf(upright, QTransform().rotate(-90.0 * turns));
    Click("Cropping tool");
    ASSERT_FALSE(form_->CropToolOn());
  }
}

}  // namespace
