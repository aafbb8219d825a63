// The crop tool: its switch, the rectangle dragged with the mouse, the
// moving dashed frame and the crop area in pixels and inches.
#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "GuiApp.h"
#include "Graphics.h"
#include "QuilletUnit.h"
#include "TestSupport.h"

namespace {

class CropToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
    form_ = std::make_unique<TForm1>();
    // A page picture of mid grey, as the view shows it.
    form_->ViewPicture = std::make_unique<TBitmap>(400, 300, TPixelFormat::pf24bit);
    for (int32_t y = 0; y < 300; ++y) std::memset(form_->ViewPicture->ScanLine(y), 128, 400 * 3);
    form_->ShowViewPicture();
    form_->KeepCleanPage();
  }

  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
    QMouseEvent event(type, QPointF(p), form_->Image1->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(form_->Image1, &event);
  }
  void Drag(QPoint from, QPoint to) {
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
  }
  void SwitchTool(bool on) {
    if (form_->AdvToolBarBtnSelect->isChecked() != on) form_->AdvToolBarBtnSelect->trigger();
  }
  // 'b' black, 'w' white, 'g' untouched grey, along the top edge.
  std::string TopEdge(int32_t y, int32_t x0, int32_t count) {
    std::string s;
    for (int32_t x = x0; x < x0 + count; ++x) {
      const uint8_t v = form_->ViewPicture->ScanLine(y)[x * 3];
      s += v == 0 ? 'b' : v == 255 ? 'w' : 'g';
    }
    return s;
  }
  bool SameAsClean() {
    for (int32_t y = 0; y < 300; ++y)
      if (std::memcmp(form_->ViewPicture->ScanLine(y), form_->CleanPageBitmap->ScanLine(y), 400 * 3) != 0)
        return false;
    return true;
  }

  testsupport::ScratchDir dir_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(CropToolTest, SwitchingOnAndOffWithoutDrawingChangesNothing) {
  SwitchTool(true);
  EXPECT_TRUE(form_->CropToolOn());
  EXPECT_EQ(form_->PanelText(0), "Select an area to crop.");
  EXPECT_TRUE(form_->Timer99->isActive());
  EXPECT_EQ(form_->Timer99->interval(), 440);
  EXPECT_EQ(form_->CropRect, TCropRect{});
  SwitchTool(false);
  EXPECT_FALSE(form_->CropToolOn());
  EXPECT_FALSE(form_->Timer99->isActive());
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  EXPECT_TRUE(SameAsClean());
}

TEST_F(CropToolTest, DraggedFrameIsFiveBlackAndThreeWhiteAndMovesWithTheTimer) {
  SwitchTool(true);
  Drag({10, 20}, {110, 80});
  EXPECT_EQ(form_->CropRect, (TCropRect{10, 20, 110, 80}));
  EXPECT_EQ(TopEdge(20, 8, 20), "ggbbbbbwwwbbbbbwwwbb");
  // Each tick moves the dashes two pixels along the frame.
  form_->Timer99Timer();
  EXPECT_EQ(form_->CropFramePhase(), 32);
  EXPECT_EQ(TopEdge(20, 10, 12), "wwbbbbbwwwbb");
  for (uint8_t phase : {8, 2, 128}) {
    form_->Timer99Timer();
    EXPECT_EQ(form_->CropFramePhase(), phase);
  }
  // The frame's end points: the right edge starts at (Right, Top), the
  // bottom edge runs back to the left, the left edge ends below (Left, Top).
  EXPECT_NE(form_->ViewPicture->ScanLine(50)[110 * 3], 128);
  EXPECT_NE(form_->ViewPicture->ScanLine(80)[50 * 3], 128);
  EXPECT_NE(form_->ViewPicture->ScanLine(50)[10 * 3], 128);
  EXPECT_EQ(form_->ViewPicture->ScanLine(50)[60 * 3], 128);  // inside stays clean
  // The clean page keeps no frame, and switching off restores it.
  EXPECT_EQ(form_->CleanPageBitmap->ScanLine(20)[12 * 3], 128);
  SwitchTool(false);
  EXPECT_TRUE(SameAsClean());
}

TEST_F(CropToolTest, NewRectangleRemovesTheOldFrameAndTheDragStaysInsideThePicture) {
  SwitchTool(true);
  Drag({10, 20}, {110, 80});
  Drag({300, 250}, {-40, 5000});
  EXPECT_EQ(form_->CropRect, (TCropRect{300, 250, 0, 300}));
  EXPECT_EQ(form_->ViewPicture->ScanLine(20)[12 * 3], 128);  // old frame gone
  // Only the left button starts a rectangle.
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 5});
  EXPECT_EQ(form_->CropRect, (TCropRect{300, 250, 0, 300}));
  // Moving without the left button held draws nothing.
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {7, 7});
  EXPECT_EQ(form_->CropRect, (TCropRect{300, 250, 0, 300}));
}

TEST_F(CropToolTest, CropAreaInPixelsAtOtherResolutionsAndInInches) {
  form_->ViewDpi = 96;
  form_->CropRect = {96, 48, 288, 240};
  const TCropAreaInches inches = form_->CropAreaInInches();
  EXPECT_DOUBLE_EQ(inches.Left, 1.0);
  EXPECT_DOUBLE_EQ(inches.Top, 0.5);
  EXPECT_DOUBLE_EQ(inches.Width, 2.0);
  EXPECT_DOUBLE_EQ(inches.Height, 2.0);
  EXPECT_EQ(form_->CropAreaAtDpi(192), (TCropArea{192, 96, 384, 384}));
  // Dragged up and to the left: the area between the two points.
  form_->CropRect = {200, 200, 100, 100};
  EXPECT_EQ(form_->CropArea(), (TCropArea{100, 100, 100, 100}));
  EXPECT_EQ(NormalizeRect(form_->CropRect), (TCropRect{100, 100, 200, 200}));
  // Halves round to even.
  form_->CropRect = {1, 3, 5, 7};
  EXPECT_EQ(form_->CropAreaAtDpi(48), (TCropArea{0, 2, 2, 2}));
}

TEST_F(CropToolTest, AnEmptyRectangleSwitchesTheToolOff) {
  SwitchTool(true);
  Drag({50, 50}, {50, 50});  // a click without dragging
  form_->DropEmptyCrop();
  EXPECT_FALSE(form_->CropToolOn());
  EXPECT_FALSE(form_->AdvToolBarBtnSelect->isChecked());
  SwitchTool(true);
  Drag({50, 50}, {90, 70});
  form_->DropEmptyCrop();
  EXPECT_TRUE(form_->CropToolOn());
}

TEST_F(CropToolTest, RotateBitmapTurnsInPlace) {
  TBitmap& picture = *form_->ViewPicture;
  picture.ScanLine(0)[399 * 3 + 2] = 200;  // top-right pixel, red
  form_->RotateBitmap(picture, 90);
  EXPECT_EQ(picture.Width(), 300);
  EXPECT_EQ(picture.Height(), 400);
  EXPECT_EQ(picture.Pixel(0, 0).rgbRed, 200);
  form_->RotateBitmap(picture, 270);
  EXPECT_EQ(picture.Width(), 400);
  EXPECT_EQ(picture.Pixel(399, 0).rgbRed, 200);
  EXPECT_THROW(form_->RotateBitmap(picture, 45), EBitmapError);
  EXPECT_EQ(picture.Width(), 400);  // a refused turn leaves the bitmap as it was
}

}  // namespace
