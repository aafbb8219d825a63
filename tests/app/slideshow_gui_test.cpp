// The slide show and the window's gradient background.
#include <QAction>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "CommandFixture.h"
#include "WinRegistry.h"

namespace {

using commandtest::CommandTest;

// Checks the window's gradient background and its slide-show mode. PaintGradient is called
// directly with a bare QWidget and a QImage. The expected colours fit start − (start − end) × e /
// (bands − 1) per channel with the fraction cut off, for band e, and band height = height / (bands
// − 1) + 1. The slide-show tests replace the tool bar's page commands with lambdas that only move
// CurrentPage, start the show with SlideShow1Click and send key presses to the window.
constexpr uint32_t kStart = 218u + 234u * 256u + 253u * 65536u;
// Red sits in the low byte, then green, then blue, matching the QColor values expected at the
// first and last bands.
constexpr uint32_t kEnd = 136u + 174u * 256u + 228u * 65536u;

// The image is 200 rows taller than the window (and at least one), so bands drawn past the
// window's height land inside it, and the black left below the last band shows where painting
// stopped.
QImage Painted(int width, int height, int bitsPerPixel) {
  guitest::App();
  QWidget window;
  window.resize(width, height);
  QImage image(width, std::max(height, 1) + 200, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  TForm1::PaintGradient(&window, p, kStart, kEnd, bitsPerPixel);
  return image;
}

TEST(PaintGradient, BandsAndColours) {
  // 600 pixels: 251 bands of 3 pixels; band 125 is half-way.
  QImage image = Painted(40, 600, 32);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(218, 234, 253));
  // Band 125 covers rows 375–377: red 218 − 82 × 125 / 250 = 177, blue 253 − 25 × 125 / 250 = 241
  // once cut off; column 39 shows the band spans the full width.
  EXPECT_EQ(image.pixelColor(39, 375), QColor(177, 204, 241));
  EXPECT_EQ(image.pixelColor(0, 377), QColor(177, 204, 241));
  // Row 374 is band 124: 82 × 124 / 250 = 40.7 is cut to 40, giving red 178.
  EXPECT_EQ(image.pixelColor(0, 374), QColor(178, 205, 241));
  // The last band (e = 250) starts at 750 and has the end colour.
  EXPECT_EQ(image.pixelColor(0, 750), QColor(136, 174, 228));
  EXPECT_EQ(image.pixelColor(0, 753), QColor(Qt::black));
  // An 8-bit screen: 51 bands of 13 pixels.
  image = Painted(40, 600, 8);
  EXPECT_EQ(image.pixelColor(0, 325), QColor(177, 204, 241));
  EXPECT_EQ(image.pixelColor(0, 337), QColor(177, 204, 241));
  // Row 324 is band 24 of 50 steps: 82 × 24 / 50 = 39.4 is cut to 39, giving red 179.
  EXPECT_EQ(image.pixelColor(0, 324), QColor(179, 206, 241));
  EXPECT_EQ(image.pixelColor(0, 650), QColor(136, 174, 228));
  EXPECT_EQ(image.pixelColor(0, 663), QColor(Qt::black));
  // Fewer bits: 5 bands of 151 pixels.
  image = Painted(40, 600, 4);
  EXPECT_EQ(image.pixelColor(0, 150), QColor(218, 234, 253));
  // Row 151 is band 1: 82 / 4 = 20.5 is cut to 20, giving red 198.
  EXPECT_EQ(image.pixelColor(0, 151), QColor(198, 219, 247));
  // A window without height is not painted (no division by zero).
  image = Painted(40, 0, 32);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
}

class SlideShowTest : public CommandTest {
protected:
  // Returns nullptr when no action has that tool tip.
  QAction* Button(const char* hint) {
    for (QAction* a : form_->AdvToolBar1->actions())
      if (a->toolTip() == QLatin1String(hint)) return a;
    return nullptr;
  }
  void Key(int key) {
    // Sent synchronously to the window itself, so the key handling runs without focus or an event
    // loop.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &press);
  }
};

TEST_F(SlideShowTest, StartsOnceAndKeysMoveThroughThePages) {
  form_->show();
  form_->PageCount = 5;
  form_->CurrentPage = 3;
  // The view's page commands, as the tool bar reaches them: stand-ins in
  // place of the view's own, which need a document.
  for (const char* hint : {"Next Page", "Last Page", "First Page"})
    QObject::disconnect(Button(hint), &QAction::triggered, nullptr, nullptr);
  // Next stops at PageCount, so Return on page 5 can be checked to stay there.
  QObject::connect(Button("Next Page"), &QAction::triggered, [this] {
    form_->CurrentPage = std::min(form_->CurrentPage + 1, form_->PageCount);
  });
  QObject::connect(Button("Last Page"), &QAction::triggered, [this] { form_->CurrentPage = form_->PageCount; });
  QObject::connect(Button("First Page"), &QAction::triggered, [this] { form_->CurrentPage = 1; });
  form_->SlideShow1Click();
  EXPECT_TRUE(form_->SlideShowActive);
  EXPECT_FALSE(Button("Open")->isEnabled());
  // AdvMainMenu1 is a guarded pointer, so null means the menu bar was destroyed, not just hidden.
  EXPECT_TRUE(form_->AdvMainMenu1.isNull());
  EXPECT_FALSE(form_->StatusBar1->isVisible());
  // The scroll box is removed and the page image is moved onto the central widget.
  EXPECT_EQ(form_->ScrollBox1, nullptr);
  EXPECT_EQ(form_->Image1->parentWidget(), form_->centralWidget());
  EXPECT_TRUE(form_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form_->Label1->isVisible());
  EXPECT_EQ(form_->Label1->text(), "Page 3 of 5");
  EXPECT_EQ(form_->Label1->y(), 8);
  EXPECT_EQ(form_->Label1->x(), (form_->centralWidget()->width() - form_->Label1->width()) / 2);
  // The tool bar sits one pixel below the page image.
  EXPECT_EQ(form_->AdvToolBar1->y(), form_->Image1->y() + form_->Image1->height() + 1);
  // The whole tool bar stands inside the window.
  EXPECT_GE(form_->AdvToolBar1->x(), 0);
  EXPECT_LE(form_->AdvToolBar1->x() + form_->AdvToolBar1->width(), form_->centralWidget()->width());
  EXPECT_LE(form_->AdvToolBar1->sizeHint().width(), form_->centralWidget()->width());
  // A second start changes nothing (the status bar is not inverted again).
  form_->SlideShow1Click();
  EXPECT_FALSE(form_->StatusBar1->isVisible());
  Key(Qt::Key_Space);
  EXPECT_EQ(form_->Label1->text(), "Page 4 of 5");
  Key(Qt::Key_End);
  EXPECT_EQ(form_->Label1->text(), "Page 5 of 5");
  // Return on the last page leaves the caption at 5 of 5.
  Key(Qt::Key_Return);
  EXPECT_EQ(form_->Label1->text(), "Page 5 of 5");
  Key(Qt::Key_Home);
  EXPECT_EQ(form_->Label1->text(), "Page 1 of 5");
  // Escape ends the show by closing the window; the settings file is read only after that.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form_->isVisible());
  // The settings keep the layout from before the show, all eleven characters.
  const std::string stored = testsupport::ReadFileBytes(TRegistry::FileName());
  EXPECT_NE(stored.find("Options=\"11111010000\""), std::string::npos) << stored;
}

TEST_F(SlideShowTest, WithoutADocumentAndTheOpenDialogCancelledNoShowStarts) {
  form_->show();
  form_->PdfFileName.clear();
  form_->resize(300, 200);  // narrower than the tool bar
  // The open dialog is modal and blocks SlideShow1Click, so a timer presses Escape in whichever
  // modal window is active after 100 ms.
  QTimer::singleShot(100, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Escape);
  });
  form_->SlideShow1Click();
  EXPECT_FALSE(form_->SlideShowActive);
  EXPECT_TRUE(Button("Open")->isEnabled());
  EXPECT_FALSE(form_->AdvMainMenu1.isNull());
  EXPECT_FALSE(form_->Open1.isNull());
  EXPECT_FALSE(form_->Label1->isVisible());
}

TEST_F(SlideShowTest, KeysDoNothingOutsideTheShowAndAHiddenStatusBarComesBack) {
  form_->show();
  form_->CurrentPage = 1;
  form_->PageCount = 2;
  int presses = 0;
  QObject::disconnect(Button("Next Page"), &QAction::triggered, nullptr, nullptr);
  QObject::connect(Button("Next Page"), &QAction::triggered, [&] { ++presses; });
  // Outside a show, Escape must not close the window and Return must not trigger Next Page.
  Key(Qt::Key_Escape);
  Key(Qt::Key_Return);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(presses, 0);
  form_->StatusBar1Click();
  ASSERT_FALSE(form_->StatusBar1->isVisible());
  // Starting the show flips the status bar's visibility, so the bar hidden just before is shown
  // again.
  form_->SlideShow1Click();
  EXPECT_TRUE(form_->StatusBar1->isVisible());
}

}  // namespace
