// The view on a high-density screen (Qt's scale factor 2): the page is
// drawn at the screen's own pixels, upright and turned, while the crop tool
// and the copies keep working on the page picture at the view's resolution.
#include <QClipboard>
#include <QScrollArea>
#include <QTransform>

#include "BitmapImage.h"
#include "Graphics.h"
#include "RealEngineFixture.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;

class RealHiDpiTest : public RealEngineTest {
protected:
  void SetUp() override {
    // Qt takes the scale factor when the application object is made: CTest
    // runs this suite in a process of its own with QT_SCALE_FACTOR=2, and a
    // run of this suite alone sets it here.
    if (guitest::application == nullptr) ::setenv("QT_SCALE_FACTOR", "2", 1);
    RealEngineTest::SetUp();
    ::unsetenv("QT_SCALE_FACTOR");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(qApp->devicePixelRatio(), 2) << "the application was made at another scale: run this suite alone";
    file_ = Corpus(kTextDocument);
    Start({QString::fromStdString(file_)});
    ASSERT_TRUE(form_->ViewPicture);
  }

  // What the image control puts on the screen, in the screen's pixels.
  QImage OnScreen() const {
    const QPixmap shown = form_->Image1->grab();
    EXPECT_EQ(shown.devicePixelRatio(), 2);
    return shown.toImage().convertToFormat(QImage::Format_RGB888);
  }

  // The mean difference of the channels of the common part of two pictures.
  static double MeanDifference(const QImage& a, const QImage& b) {
    int64_t sum = 0;
    const double pairs = SharePairs(a, b, [&](const uchar* p, const uchar* q) {
      sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
      return true;
    });
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    return pairs > 0 && w > 0 && h > 0 ? double(sum) / (3.0 * w * h) : 255;
  }

  // The screen shows poppler's page at twice the view's resolution, turned
  // as given, and far nearer to it than the view's picture enlarged (what a
  // screen shows that draws the page at half its pixels).
  // Optionally only a part, in the screen's pixels.
  void ExpectSharp(QImage shown, const QTransform& turn, const QRect& part = {}) {
    QImage fine = Poppler(file_, form_->CurrentPage, 2 * form_->ViewDpi).transformed(turn);
    const QImage picture = BitmapToImage(*form_->CleanPageBitmap);
    QImage enlarged = picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The image control may be wider than the page (fit width): beyond the
    // page is the view's background.
    shown = shown.copy(QRect(QPoint(0, 0), fine.size()));
    if (!part.isNull()) {
      shown = shown.copy(part);
      fine = fine.copy(part);
      enlarged = enlarged.copy(part);
    }
    ExpectLikePoppler(shown, fine);
    const double sharp = MeanDifference(shown, fine), soft = MeanDifference(enlarged, fine);
    EXPECT_LT(sharp, 0.75 * soft) << "screen " << sharp << ", enlarged picture " << soft;
  }

  std::string file_;
};

TEST_F(RealHiDpiTest, ThePageIsDrawnAtTheScreensPixels) {
  const QPixmap pixmap = form_->Image1->pixmap();
  EXPECT_EQ(pixmap.devicePixelRatio(), 2);
  EXPECT_NEAR(pixmap.width(), 2 * form_->ViewPicture->Width(), 2);
  EXPECT_NEAR(pixmap.height(), 2 * form_->ViewPicture->Height(), 2);
  // The page picture of the crop tool and the copies stays at the view's
  // resolution, poppler's page there.
  ExpectLikePoppler(BitmapToImage(*form_->ViewPicture), Poppler(file_, 1, form_->ViewDpi));
  ExpectSharp(OnScreen(), QTransform());
  // The next page, and the view turned clockwise.
  QTest::keyClick(form_.get(), Qt::Key_Space);
  ASSERT_EQ(form_->CurrentPage, 2);
  ExpectSharp(OnScreen(), QTransform());
  Click("Rotate Clockwise");
  ASSERT_EQ(form_->ViewQuarterTurns, 3);
  EXPECT_EQ(form_->Image1->pixmap().devicePixelRatio(), 2);
  ExpectSharp(OnScreen(), QTransform().rotate(90));
}

// A rectangle framed on the sharp page: its frame shows on the screen where
// it was drawn, and the copies are the area the user framed, in the view's
// pixels (150 x 120 here), as pdftoppm draws it at the view's resolution.
TEST_F(RealHiDpiTest, CropsKeepThePixelsTheUserFramed) {
  Click("Cropping tool");
  ASSERT_TRUE(form_->CropToolOn());
  const QRect area(60, 80, 150, 120);
  Drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
  ASSERT_EQ(form_->CropRect, (TCropRect{60, 80, 210, 200}));
  // The frame's top edge, a view's pixel high, is two rows of the screen's
  // pixels in black and white dashes; the page beside it is sharp.
  const QImage shown = OnScreen();
  for (int row : {2 * area.top(), 2 * area.top() + 1}) {
    int dashes = 0;
    for (int x = 2 * area.left(); x < 2 * (area.left() + area.width()); ++x) {
      const QColor c = shown.pixelColor(x, row);
      dashes += c == QColor(Qt::black) || c == QColor(Qt::white);
    }
    EXPECT_EQ(dashes, 2 * area.width()) << "row " << row;
  }
  const int below = 2 * (area.bottom() + 4);
  ExpectSharp(shown, QTransform(), QRect(0, below, shown.width(), shown.height() - below));

  QGuiApplication::clipboard()->clear();
  QTest::keyClick(form_.get(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");
  const QImage copied = QGuiApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), area.size());
  ExpectLikePoppler(copied, Poppler(file_, 1, form_->ViewDpi, area));
  // Saved as a file at the view's resolution: the same pixels.
  const QString saved = QString::fromStdString((dir_ / "crop.png").string());
  int32_t w = 0, h = 0;
  form_->WriteAreaToFile(saved, 4, true, w, h);
  EXPECT_EQ(QImage(saved).size(), area.size());
  EXPECT_EQ(QSize(w, h), area.size());
}

}  // namespace
