// The document view: opening with password prompts, fitting, zoom, turning,
// page navigation and the wheel.
#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QScrollArea>
#include <QPrinter>
#include <QScrollBar>

#include <cstring>

#include "AppFixture.h"
#include "FlipReverseRotateLibrary.h"
#include "Graphics.h"

namespace {

using ViewTest = AppFixture;

TEST_F(ViewTest, OpeningShowsTheFirstPageFittedToTheWidth) {
  testsupport::WriteFileBytes(File("Report.PDF.pdf"), "not a PDF");
  Open("Report.PDF.pdf");  // not a document the engine can open
  // A file the engine cannot open is reported and nothing is shown under
  // its name.
  EXPECT_EQ(messages_, (std::vector<QString>{"The file " + QString::fromStdString(File("Report.PDF.pdf")) +
                                             " cannot be opened as a PDF document."}));
  EXPECT_TRUE(form_->TempFileStem.isEmpty());
  EXPECT_EQ(form_->PanelText(1), "File: N/A");

  Open("report.pdf");
  // A later failure leaves the shown document as it was.
  Open("missing.pdf");
  EXPECT_EQ(form_->PanelText(1), "File: report.pdf");
  EXPECT_EQ(form_->PdfFileName, QString::fromStdString(File("report.pdf")));
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  EXPECT_EQ(form_->PanelText(1), "File: report.pdf");
  EXPECT_EQ(form_->PanelText(2), "Page 1 of 3");
  EXPECT_EQ(form_->windowTitle(), "Lumbrafold - [report.pdf]");
  EXPECT_EQ(form_->TempFileStem, TForm1::GetTempFolder() + "report");
  EXPECT_EQ(form_->FitMode, 3);
  EXPECT_EQ(form_->CurrentPage, 1);
  // Fit width: the image control is the window's width less 30 pixels.
  EXPECT_EQ(form_->Image1->width(), 770);
  EXPECT_EQ(form_->ViewDpi, 91);  // 770 / 8.5 = 90.6
  ASSERT_TRUE(form_->ViewPicture);
  EXPECT_EQ(form_->ViewPicture->Width(), 774);  // 8.5 × 91
  EXPECT_EQ(form_->ViewPicture->Height(), 1001);
  ASSERT_NE(form_->PageScrollBar, nullptr);
  EXPECT_EQ(form_->PageScrollBar->minimum(), 1);
  EXPECT_EQ(form_->PageScrollBar->maximum(), 3);
  EXPECT_TRUE(form_->CleanPageBitmap);

  Open("single.pdf");
  EXPECT_EQ(form_->PageScrollBar, nullptr);
  EXPECT_EQ(form_->PanelText(2), "Page 1 of 1");

  form_->Close1Click();
  EXPECT_TRUE(form_->TempFileStem.isEmpty());
  EXPECT_EQ(form_->windowTitle(), "Lumbrafold");
  EXPECT_EQ(form_->PanelText(1), "File: N/A");
  EXPECT_EQ(form_->PageCount, 0);
  EXPECT_FALSE(form_->ScrollBox1->isVisible());
}

TEST_F(ViewTest, PasswordIsAskedAtMostThreeTimes) {
  answers_ = {"wrong", "open sesame"};
  Open("secret.pdf");
  ASSERT_EQ(prompts_.size(), 2u);
  EXPECT_EQ(prompts_[0],
            "PDF Password|This PDF document is encrypted. Enter the password to open the document: |");
  // The box starts empty every time (it shows dots, not the typed text).
  EXPECT_EQ(prompts_[1].section('|', 2), "");
  EXPECT_EQ(form_->PageCount, 2);
  EXPECT_TRUE(messages_.empty());
  // The password that opened the document reads its text from the file too.
  EXPECT_EQ(form_->GetCropText(), "page text");

  // Cancel ends the prompts at once.
  prompts_.clear();
  answers_ = {"\x1b", "never asked"};
  Open("secret.pdf");
  EXPECT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(answers_.size(), 1u);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(form_->PageCount, 2);  // the document shown before stays

  prompts_.clear();
  answers_ = {"a", "b", "c", "never asked"};
  Open("secret.pdf");
  EXPECT_EQ(prompts_.size(), 3u);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Invalid password. Please contact the document owner for the correct password.");
  EXPECT_TRUE(form_->TempFileStem.isEmpty());
  EXPECT_EQ(form_->windowTitle(), "Lumbrafold");
}

TEST_F(ViewTest, ZoomMultipliesTheViewAndZoomOutFitsAgain) {
  Open("report.pdf");
  const QSize fitted = form_->Image1->size();
  form_->ZoomIn1Click();
  form_->ZoomIn1Click();
  EXPECT_EQ(form_->ZoomCode, 777);
  EXPECT_EQ(form_->ZoomPercent, 125);
  EXPECT_NEAR(form_->Image1->width(), fitted.width() * 1.25 * 1.25, 2);
  // A resize while zoomed keeps the zoomed size.
  const QSize zoomed = form_->Image1->size();
  form_->resize(820, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->Image1->size(), zoomed);
  form_->resize(800, 700);
  QCoreApplication::processEvents();

  form_->ZoomOut1Click();
  EXPECT_EQ(form_->ZoomCode, 0);
  EXPECT_EQ(form_->Image1->width(), fitted.width());
  EXPECT_EQ(form_->PanelText(0), "Ready.");

  // Zoom to: digits only; 100 clears the zoom; 0 is ignored.
  for (const char* answer : {"", "12a", "-5", "0"}) {
    answers_ = {answer};
    form_->ZoomTo1Click();
    EXPECT_EQ(form_->ZoomCode, 0) << answer;
  }
  answers_ = {"200"};
  form_->ZoomTo1Click();
  EXPECT_EQ(form_->ZoomCode, 777);
  EXPECT_EQ(form_->Image1->width(), fitted.width() * 2);
  answers_ = {"100"};
  form_->ZoomTo1Click();
  EXPECT_EQ(form_->ZoomCode, 0);
  EXPECT_EQ(form_->Image1->width(), fitted.width());
}

TEST_F(ViewTest, ZoomToAsksNothingWithoutADocument) {
  // Ctrl+T before any document is opened, and after the shown one is
  // closed: no question, nothing zoomed.
  answers_ = {"200"};
  QTest::keyClick(form_.get(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(prompts_.empty());
  Open("report.pdf");
  form_->Close1Click();
  QTest::keyClick(form_.get(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(form_->ZoomCode, 0);
  // With a document shown, the same key asks for the percentage.
  Open("report.pdf");
  QTest::keyClick(form_.get(), Qt::Key_T, Qt::ControlModifier);
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], "Zoom To...|Zoom Rate (in percentage):|100");
  EXPECT_EQ(form_->ZoomCode, 777);
}

TEST_F(ViewTest, HugeZoomStaysWithinThePictureBudget) {
  Open("report.pdf");
  answers_ = {"999999999"};
  form_->ZoomTo1Click();
  ASSERT_TRUE(form_->ViewPicture);
  EXPECT_LE(int64_t(form_->ViewPicture->Width()) * form_->ViewPicture->Height(), int64_t(16) << 20);
  EXPECT_GE(form_->ViewDpi, 1);
}

TEST_F(ViewTest, NavigationCommandsAndGoTo) {
  Open("report.pdf");
  form_->NextPage1Click();
  EXPECT_EQ(form_->CurrentPage, 2);
  EXPECT_EQ(form_->PanelText(2), "Page 2 of 3");
  EXPECT_EQ(form_->PageScrollBar->value(), 2);
  EXPECT_EQ(form_->ViewPicture->ScanLine(0)[0], 80);  // blue = 40 × page
  form_->LastPage1Click();
  form_->NextPage1Click();
  EXPECT_EQ(form_->CurrentPage, 3);
  form_->FirstPage1Click();
  form_->PreviousPage1Click();
  EXPECT_EQ(form_->CurrentPage, 1);

  for (const char* answer : {"0", "4", "2x", ""}) {
    answers_ = {answer};
    form_->GotoPage1Click();
    EXPECT_EQ(form_->CurrentPage, 1) << answer;
  }
  EXPECT_EQ(prompts_.back(), "Go To...|Page Number (1-3):|1");
  answers_ = {"3"};
  form_->GotoPage1Click();
  EXPECT_EQ(form_->CurrentPage, 3);

  form_->PageScrollBar->setValue(2);
  EXPECT_EQ(form_->CurrentPage, 2);
}

TEST_F(ViewTest, WheelTurnsPagesInFitWidthMode) {
  Open("report.pdf");
  // The page is higher than wide: its lower part is in view when its top
  // comes to minus its width, less a margin of 30 × height / width pixels.
  const int margin = form_->Image1->height() * 30 / form_->Image1->width();
  form_->Image1->move(0, -form_->Image1->width() - margin);
  form_->ScrollBox1MouseWheel(-120);
  EXPECT_EQ(form_->CurrentPage, 1);
  // Past that: the next page at top 2.
  form_->Image1->move(0, -form_->Image1->width() - margin - 1);
  form_->ScrollBox1MouseWheel(-120);
  EXPECT_EQ(form_->CurrentPage, 2);
  EXPECT_EQ(form_->Image1->y(), 2 - 12);
  // Up past the top: the previous page at top -2.
  form_->Image1->move(0, 200);
  form_->ScrollBox1MouseWheel(120);
  EXPECT_EQ(form_->CurrentPage, 1);
  EXPECT_EQ(form_->Image1->y(), -2 + 12);
  // In the other fit modes the wheel does nothing.
  form_->FitPage1Click();
  form_->Image1->move(0, 200);
  form_->ScrollBox1MouseWheel(120);
  EXPECT_EQ(form_->CurrentPage, 1);
  EXPECT_EQ(form_->Image1->y(), 200);
}

TEST_F(ViewTest, TurningTheViewTurnsTheShownPictureOnly) {
  Open("report.pdf");
  // The picture is drawn onto a bitmap of the image control's size (in fit
  // width the control's height follows the page's proportions) and turned.
  const int w = form_->ViewPicture->Width(), h = form_->Image1->height();
  form_->RotateView(90);
  EXPECT_EQ(form_->ViewPicture->Width(), h);
  EXPECT_EQ(form_->ViewPicture->Height(), w);
  EXPECT_EQ(form_->Image1->size(), QSize(h, w));
  EXPECT_EQ(form_->CleanPageBitmap->Width(), h);
  // A counterclockwise turn brings the top-right corner to the top left.
  EXPECT_EQ(form_->ViewPicture->ScanLine(0)[2], TFakeEngine::Red(w - 1, form_->ViewDpi));
  EXPECT_EQ(form_->PanelText(0), "Ready.");
  form_->NextPage1Click();
  EXPECT_LT(form_->ViewPicture->Width(), form_->ViewPicture->Height());
}

TEST_F(ViewTest, TurningTheViewLeavesTheCropFrameBehind) {
  Open("report.pdf");
  SwitchTool(true);
  const TBitmap page = *form_->CleanPageBitmap;
  form_->Image1MouseDown(Qt::LeftButton, 100, 100);
  form_->Image1MouseMove(Qt::LeftButton, 300, 250);
  form_->Image1MouseUp(Qt::LeftButton, 300, 250);
  ASSERT_EQ(form_->CropRect, (TCropRect{100, 100, 300, 250}));
  form_->RotateView(90);
  // The turned picture is the turned page, without the frame drawn on it
  // before; the rectangle is gone with the turn.
  const std::unique_ptr<TBitmap> turned = Rotate90(90, page);
  ASSERT_EQ(form_->ViewPicture->Width(), turned->Width());
  ASSERT_EQ(form_->ViewPicture->Height(), turned->Height());
  for (int32_t y = 0; y < turned->Height(); ++y)
    ASSERT_EQ(std::memcmp(form_->ViewPicture->ScanLine(y), turned->ScanLine(y), size_t(turned->Width()) * 3), 0) << y;
  EXPECT_EQ(form_->CropRect, TCropRect{});
  form_->Timer99Timer();
  for (int32_t y = 0; y < turned->Height(); ++y)
    ASSERT_EQ(std::memcmp(form_->ViewPicture->ScanLine(y), turned->ScanLine(y), size_t(turned->Width()) * 3), 0) << y;
}

}  // namespace

namespace {

class PanTest : public AppFixture {
protected:
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
    QMouseEvent event(type, QPointF(p), form_->Image1->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(form_->Image1, &event);
  }
};

TEST_F(PanTest, DraggingWithTheToolOffMovesThePageWithinItsLimits) {
  Open("report.pdf");
  form_->ZoomIn1Click();  // larger than the scroll box both ways
  ASSERT_LT(form_->PanLimitX, 0);
  ASSERT_LT(form_->PanLimitY, 0);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {300, 300});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {280, 250});
  EXPECT_EQ(form_->Image1->pos(), QPoint(-20, -50));
  // Not past the limits, and never right of or below the origin.
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {300 + 20 + 40, 300 + 50 + 40});
  EXPECT_EQ(form_->Image1->pos(), QPoint(-20, -50));
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {0, 0});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {0, 0});
  EXPECT_EQ(form_->Image1->pos(), QPoint(-20, -50));
}

TEST_F(PanTest, OpeningAndZoomingInSwitchTheCroppingToolOff) {
  Open("report.pdf");
  SwitchTool(true);
  Open("single.pdf");
  EXPECT_FALSE(form_->CropToolOn());
  EXPECT_FALSE(form_->AdvToolBarBtnSelect->isChecked());
  EXPECT_FALSE(form_->Timer99->isActive());
  SwitchTool(true);
  form_->ZoomIn1Click();
  EXPECT_FALSE(form_->CropToolOn());
  EXPECT_EQ(form_->PanelText(0), "Ready.");
}

}  // namespace

namespace {

using CommandLineTest = AppFixture;

// The print verb of the file association: the document opens, then the
// print dialog follows.
TEST_F(CommandLineTest, ThePrintArgumentOpensAndThenPrints) {
  std::vector<int32_t> asked;
  TForm1 form({QString::fromStdString(File("report.pdf")), "/P"});
  form.PrintDialogExecute = [&](QPrinter&) {
    asked.push_back(form.PageCount);
    return false;
  };
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.empty(); }, testsupport::kPatienceSeconds * 1000));
  EXPECT_EQ(asked, std::vector<int32_t>{3});
  // Without it nothing is printed: by the time a call queued after the
  // window's own start has run, the dialog would have been asked for.
  TForm1 plain({QString::fromStdString(File("report.pdf"))});
  plain.PrintDialogExecute = [&](QPrinter&) {
    asked.push_back(0);
    return false;
  };
  bool queuedRan = false;
  QTimer::singleShot(0, &plain, [&] { queuedRan = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return queuedRan; }, testsupport::kPatienceSeconds * 1000));
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
