// Copying as text, as the shown picture and as a picture rendered again at
// the crop preview's resolution; file names from the crop text; the crop
// preview dialog's fields and preview.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>

#include "AppFixture.h"
#include "CropPreviewUnit.h"

namespace {

// A window 846 pixels wide fits a page of 8.5 inches at 96 DPI.
class CopyTest : public AppFixture {
protected:
  // The clipboard is emptied after the document opens, so every image or text check in the tests
  // reads only what that test copied; the DPI assertion fixes the scale used below, where 96 view
  // pixels make one inch and 72 points, so a view pixel is three quarters of a point.
  void SetUp() override {
    AppFixture::SetUp();
    form_->resize(846, 700);
    Open("report.pdf");
    ASSERT_EQ(form_->ViewDpi, 96);
    QGuiApplication::clipboard()->clear();
  }
  // The tool is switched on before the rectangle is set, because the copy commands take the crop
  // area only while the tool is on; DrawCropFrame puts the dashed frame on the view, which the
  // image copies must leave out.
  void Crop(TCropRect rect) {
    SwitchTool(true);
    form_->CropRect = rect;
    form_->DrawCropFrame();
  }
  QImage ClipboardImage() const { return QGuiApplication::clipboard()->image(); }
  // Red and green of a clipboard pixel: its position on the page in points.
  static int Red(int x) { return TFakeEngine::Red(x, 96); }
  static int Green(int y) { return TFakeEngine::Green(y, 96); }
  // The fake engine paints each page pixel with its page position in points as red and green, so
  // this reads back which page point a clipboard pixel came from.
  static QPoint PagePoint(const QImage& image, int x, int y) {
    const QRgb c = image.pixel(x, y);
    return {qRed(c), qGreen(c)};
  }
};

// At 96 DPI the capture rectangle comes out in inches: left 96/96 = 1, top 96/96 = 1, width (288 -
// 96)/96 = 2 and height (192 - 96)/96 = 1.
TEST_F(CopyTest, TextOfTheCropAreaOrOfThePage) {
  Crop({96, 96, 288, 192});
  form_->Copy1Click();
  EXPECT_EQ(engine_->units, 2);
  EXPECT_EQ(engine_->corner, 1);
  EXPECT_DOUBLE_EQ(engine_->captureLeft, 1);
  EXPECT_DOUBLE_EQ(engine_->captureTop, 1);
  EXPECT_DOUBLE_EQ(engine_->captureWidth, 2);
  EXPECT_DOUBLE_EQ(engine_->captureHeight, 1);
  EXPECT_EQ(engine_->captureKind, 8);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "area text");
  EXPECT_EQ(form_->PanelText(0), "Text copied to clipboard.");

  // With the tool off the same command copies the page's text instead of the area's.
  SwitchTool(false);
  form_->Copy1Click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "page text");

  // An empty text changes nothing.
  engine_->pageText = u" \r\n";
  form_->ShowStatus("Ready.");
  form_->Copy1Click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "page text");
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

// The area is 288 - 96 = 192 by 240 - 48 = 192 pixels; its first pixel, view pixel (96, 48), is
// page point (72, 36), and its last is view pixel (287, 239), because right and bottom are
// exclusive.
TEST_F(CopyTest, ImageOfTheCropAreaHasItsExactSizeAndNoFrame) {
  Crop({96, 48, 288, 240});
  form_->Copyasimage2Click();
  QImage image = ClipboardImage();
  ASSERT_EQ(image.size(), QSize(192, 192));
  EXPECT_EQ(PagePoint(image, 0, 0), QPoint(72, 36));  // page point (72, 36): no frame pixel
  EXPECT_EQ(PagePoint(image, 191, 191), QPoint(Red(287), Green(239)));
  EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");

  // Dragged up and to the left: the area between the two points.
  Crop({200, 200, 100, 100});
  form_->Copyasimage2Click();
  image = ClipboardImage();
  ASSERT_EQ(image.size(), QSize(100, 100));
  EXPECT_EQ(PagePoint(image, 0, 0), QPoint(Red(100), Green(100)));

  // The whole page with the tool off.
  SwitchTool(false);
  // With no crop area the whole page is copied: 8.5 by 11 inches at 96 DPI is 816 by 1056 pixels.
  form_->Copyasimage2Click();
  EXPECT_EQ(ClipboardImage().size(), QSize(816, 1056));
}

// The 192 by 96 pixel area is 2 by 1 inches, so at 144 DPI it renders as 288 by 144, and its
// corner at view pixel (96, 96) is still page point (72, 72).
TEST_F(CopyTest, AdjustedCopyRendersAtThePreviewResolution) {
  Crop({96, 96, 288, 192});
  form_->PreviewDialogExecute = [](TForm5& dialog) {
    dialog.SetRadioIndex(0);
    dialog.Edit1->setText("144");
    dialog.Edit1Exit();
    dialog.btnOKClick();
  };
  form_->Copyasimage3Click();
  QImage image = ClipboardImage();
  EXPECT_EQ(image.size(), QSize(288, 144));
  EXPECT_EQ(PagePoint(image, 0, 0), QPoint(72, 72));
  EXPECT_EQ(form_->PreviewDpi, 144);
  EXPECT_EQ(form_->PanelText(0), "Enlarged image copied to clipboard.");

  form_->PreviewDialogExecute = [](TForm5& dialog) {
    dialog.Edit1->setText("48");
    dialog.Edit1Exit();
    dialog.btnOKClick();
  };
  form_->Copyasimage3Click();
  EXPECT_EQ(ClipboardImage().size(), QSize(96, 48));
  EXPECT_EQ(form_->PanelText(0), "Reduced image copied to clipboard.");

  // At the view's own resolution: the shown pixels, turned as chosen.
  form_->PreviewDialogExecute = [](TForm5& dialog) {
    dialog.Edit1->setText("96");
    dialog.Edit1Exit();
    dialog.btnRotateClick();
    dialog.btnOKClick();
  };
  // One turn swaps 96 by 192 for 192 by 96, and the area's top-left page point ends up in the
  // bottom-left corner (0, 191).
  form_->Copyasimage3Click();
  image = ClipboardImage();
  EXPECT_EQ(image.size(), QSize(96, 192));
  EXPECT_EQ(PagePoint(image, 0, 191), QPoint(72, 72));
  EXPECT_EQ(form_->PanelText(0), "Image copied to clipboard.");

  // Cancel copies nothing.
  QGuiApplication::clipboard()->clear();
  form_->PreviewDialogExecute = [](TForm5& dialog) { dialog.btnCancelClick(); };
  form_->Copyasimage3Click();
  EXPECT_TRUE(ClipboardImage().isNull());
  EXPECT_EQ(form_->PanelText(0), "Cancelled by user.");
}

TEST_F(CopyTest, NothingCopiedIsNotReportedAsCopied) {
  // A crop area of one pixel at 2 DPI is no pixel at all.
  Crop({10, 10, 11, 11});
  form_->PreviewDialogExecute = [](TForm5& dialog) {
    dialog.SetRadioIndex(0);
    dialog.Edit1->setText("2");
    dialog.Edit1Exit();
    dialog.btnOKClick();
  };
  // At 2 DPI the one-pixel area measures 1/48 of a pixel and rounds to none, so nothing reaches
  // the clipboard and the status stays "Ready." rather than reporting a copy.
  form_->Copyasimage3Click();
  EXPECT_TRUE(ClipboardImage().isNull());
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

TEST_F(CopyTest, AnAdjustedCopyOfATurnedViewIsTurnedLikeTheView) {
  form_->RotateView(90);
  Crop({10, 20, 106, 68});
  form_->Copyasimage2Click();
  const QImage shown = ClipboardImage();
  form_->PreviewDialogExecute = [](TForm5& dialog) {
    dialog.SetRadioIndex(0);
    dialog.Edit1->setText("192");
    dialog.Edit1Exit();
    dialog.btnOKClick();
  };
  // At 192 DPI, twice the view's 96, the copy taken from the turned view is exactly twice the size
  // of the shown copy.
  form_->Copyasimage3Click();
  const QImage enlarged = ClipboardImage();
  EXPECT_EQ(enlarged.size(), shown.size() * 2);
  // The same places of the page at the corners (in points, within one).
  for (const QPoint corner : {QPoint(0, 0), QPoint(1, 1)}) {
    // The corner factor 0 or 1 picks the first or the last pixel; rounding points at two
    // resolutions can differ by one on each axis, hence the allowed distance of 2.
    const QPoint a = PagePoint(shown, corner.x() * (shown.width() - 1), corner.y() * (shown.height() - 1));
    const QPoint b = PagePoint(enlarged, corner.x() * (enlarged.width() - 1), corner.y() * (enlarged.height() - 1));
    EXPECT_LE((a - b).manhattanLength(), 2) << a.x() << "," << a.y() << " vs " << b.x() << "," << b.y();
  }
}

TEST_F(CopyTest, AnEmptyRectangleMakesTheAdjustedCopyTakeThePage) {
  // Left equals right, so the area is empty; the adjusted copy then switches the tool off and
  // renders the whole page at 48 DPI, half of 816 by 1056.
  Crop({50, 50, 50, 120});
  form_->PreviewDialogExecute = [](TForm5& dialog) {
    dialog.Edit1->setText("48");
    dialog.Edit1Exit();
    dialog.btnOKClick();
  };
  form_->Copyasimage3Click();
  EXPECT_FALSE(form_->CropToolOn());
  EXPECT_EQ(ClipboardImage().size(), QSize(408, 528));
}

// Punctuation, quotes, brackets, bars and line breaks become blanks, one pass turns each pair of
// blanks into one, and the ends are trimmed; a word cut by the length is kept whole, so 3 still
// yields "abcdefgh".
TEST_F(CopyTest, FileNamesFromTheCropText) {
  Crop({96, 96, 288, 192});
  struct Case {
    const char16_t* text;
    int32_t length;
    const char* name;
  } cases[] = {
      {u"Hello, world. This is a test", 5, "Hello"},
      {u"Hello, world. This is a test", 20, "Hello world This is"},
      {u"a.b,c x/y:z", 20, "a b c x y z"},
      {u"a   b", 20, "a  b"},  // one pass: three blanks become two
      {u"abcdefgh ij", 3, "abcdefgh"},
      {u"  it's \"quoted\" <tag>|\r\nline  ", 40, "it s quoted  tag  line"},
  };
  for (const Case& c : cases) {
    engine_->areaText = c.text;
    EXPECT_EQ(form_->CropTextForFileName(c.length), c.name) << QString::fromStdU16String(c.text).toStdString();
  }
  // Text with nothing left after trimming gets a name stamped with the date and time.
  engine_->areaText = u"  ";
  EXPECT_TRUE(QRegularExpression("^UnRecognizedText__\\d{4}_\\d\\d_\\d\\d-\\d\\d_\\d\\d_\\d\\d$")
                  .match(form_->CropTextForFileName(20))
                  .hasMatch());
}

using PreviewTest = CopyTest;

TEST_F(PreviewTest, PixelSizeChoosesTheLowestResolutionAndResamples) {
  Crop({0, 0, 192, 96});
  TForm5 dialog(form_.get());
  // The 2 by 1 inch area needs 800/2 = 400 DPI for the width and 300/1 = 300 for the height; the
  // larger of the two reaches both sizes, and the render is then resampled to exactly 800 by 300.
  EXPECT_EQ(dialog.DpiForPixels(800, 300), 400);
  dialog.SetRadioIndex(2);
  dialog.CheckBox1->setChecked(false);
  dialog.CheckBox2->setChecked(false);
  dialog.Edit4->setText("300");
  dialog.Edit3->setText("800");
  // The preview waits until the typing pauses.
  EXPECT_TRUE(dialog.PixelTimer->isActive());
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.PixelTimer->isActive(), testsupport::kPatienceSeconds * 1000);
  ASSERT_TRUE(dialog.PreviewPicture());
  EXPECT_EQ(dialog.PreviewPicture()->Width(), 800);
  EXPECT_EQ(dialog.PreviewPicture()->Height(), 300);
  dialog.btnOKClick(false);
  EXPECT_EQ(form_->PreviewDpi, 400);
  EXPECT_EQ(form_->PreviewMode, 2);
  EXPECT_EQ(form_->PreviewWidthPx, 800);

  // Sizes beyond what can be drawn are taken as the largest; the resolution
  // stays within the track bar's range.
  dialog.Edit4->setText("99999999");
  // RenderPendingPixels renders at once instead of waiting for the typing timer.
  dialog.RenderPendingPixels();
  ASSERT_TRUE(dialog.PreviewPicture());
  EXPECT_LE(dialog.PreviewPicture()->Height(), TForm5::kMaxPreviewSide);
  dialog.btnOKClick(false);
  EXPECT_LE(form_->PreviewDpi, 720);
  dialog.Edit4->setText("300");
  dialog.Edit3->setText("800");
  dialog.RenderPendingPixels();

  // Below 9 pixels the crop area is shown unresized.
  dialog.Edit3->setText("8");
  dialog.RenderPendingPixels();
  // The DPI for 8 by 300 is 300 (from the height), and the 2 inch wide area at 300 DPI is 600
  // pixels, shown without resampling.
  EXPECT_EQ(dialog.PreviewPicture()->Width(), dialog.DpiForPixels(8, 300) * 2);
}

TEST_F(PreviewTest, FieldsRefuseWhatIsNotValid) {
  Crop({0, 0, 192, 96});
  TForm5 dialog(form_.get());
  // Values outside 2 to 720 are refused with one message, and the field goes back to the view's
  // 96.
  for (const char* dpi : {"1", "721"}) {
    messages_.clear();
    dialog.Edit1->setText(dpi);
    dialog.Edit1Exit();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "This value should between 2 and 720");
    EXPECT_EQ(dialog.Edit1->text(), "96");
  }
  messages_.clear();
  dialog.Edit1->setText("7x");
  dialog.Edit1Exit();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Enter a valid number please");

  dialog.SetRadioIndex(1);
  dialog.Edit2->setText("150%");
  dialog.Edit2Exit();
  // 150% of the view's 96 DPI is 144 DPI, and the 2 inch wide area at 144 DPI is 288 pixels; the
  // track bar and width field follow.
  EXPECT_EQ(dialog.Edit1->text(), "144");
  EXPECT_EQ(dialog.TrackBar1->value(), 144);
  EXPECT_EQ(dialog.Edit3->text(), "288");
  EXPECT_EQ(dialog.PreviewPicture()->Width(), 288);
  for (const char* zoom : {"150", "%", "x5%"}) {
    messages_.clear();
    dialog.Edit2->setText(zoom);
    dialog.Edit2Exit();
    ASSERT_EQ(messages_.size(), 1u) << zoom;
    EXPECT_EQ(messages_[0], "This value should in percentage like 100% or 52% or 147%");
    EXPECT_EQ(dialog.Edit2->text(), "100%");
    EXPECT_EQ(dialog.Edit1->text(), "72");
  }
  messages_.clear();
  dialog.SetRadioIndex(2);
  // The width field is checked as it is typed, with no exit call; the message carries the refused
  // text after a line break, and the field is emptied.
  dialog.Edit3->setText("12a");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "A valid value for width is needed\r\n12a");
  EXPECT_TRUE(dialog.Edit3->text().isEmpty());
}

TEST_F(PreviewTest, QuarterTurnsCountModuloFour) {
  Crop({0, 0, 192, 96});
  for (int clicks : {3, 5}) {
    TForm5 dialog(form_.get());
    for (int i = 0; i < clicks; ++i) dialog.btnRotateClick();
    dialog.btnOKClick(false);
    // Three clicks give 3 quarter turns, five give 5 % 4 = 1.
    EXPECT_EQ(form_->PreviewQuarterTurns, clicks % 4);
  }
  TForm5 dialog(form_.get());
  const int w = dialog.PreviewPicture()->Width(), h = dialog.PreviewPicture()->Height();
  // One more quarter turn swaps the preview's width and height.
  dialog.btnRotateClick();
  EXPECT_EQ(dialog.PreviewPicture()->Width(), h);
  EXPECT_EQ(dialog.PreviewPicture()->Height(), w);
}

TEST(ResampleTest, LinearGradientIsReproduced) {
  TBitmap bitmap(10, 10, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      // Byte 2 of each pixel holds red, set to x * 20, and byte 1 holds green, set to y * 20.
      bitmap.ScanLine(y)[x * 3 + 2] = static_cast<uint8_t>(x * 20);
      bitmap.ScanLine(y)[x * 3 + 1] = static_cast<uint8_t>(y * 20);
    }
  TForm5::ResampleBilinear(bitmap, 20, 15);
  ASSERT_EQ(bitmap.Width(), 20);
  ASSERT_EQ(bitmap.Height(), 15);
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      // Output column x samples source column x * 9/20; for example x = 10 reads column 4.5, which
      // gives red 90; the tolerance covers rounding to a byte.
      EXPECT_NEAR(bitmap.ScanLine(y)[x * 3 + 2], x * 9.0 / 20 * 20, 0.5001) << x;
      EXPECT_NEAR(bitmap.ScanLine(y)[x * 3 + 1], y * 9.0 / 15 * 20, 0.5001) << y;
    }
  // A target side below 9 pixels makes the call change nothing.
  TForm5::ResampleBilinear(bitmap, 8, 100);  // below 9: unchanged
  EXPECT_EQ(bitmap.Width(), 20);
}

}  // namespace
