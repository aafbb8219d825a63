// The view on the real engine: turned pages fitted as they are shown, the
// wheel's page turns in fit width with the page always in view, and the
// slide show's page between its label and its tool bar.
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QWheelEvent>

#include "Graphics.h"
#include "RealEngineFixture.h"

namespace {

using realengine::kTextDocument;
using realengine::RealEngineTest;

// Four A4 pages turned by /Rotate 90, 180, 270 and 0.
const char* kTurnedDocument = "py-pdf/015-arabic__habibi-rotated.pdf";

class RealViewTest : public RealEngineTest {
protected:
  QRect Viewport() const { return form_->ScrollBox1->viewport()->rect(); }
  // The page's picture where the image control shows it, in the scroll
  // box's viewport.
  QRect ShownPage() const {
    const QSize picture(form_->ViewPicture->Width(), form_->ViewPicture->Height());
    return QRect(form_->Image1->pos(), picture.boundedTo(form_->Image1->size()));
  }
  void Wheel(int delta) {
    const QPointF at = Viewport().center();
    QWheelEvent event(at, form_->ScrollBox1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form_->ScrollBox1->viewport(), &event);
    QCoreApplication::processEvents();
  }
  // Turns the wheel down notch by notch until the next page shows; each
  // notch must leave a part of a page in view.
  void WheelToNextPage() {
    const int32_t page = form_->CurrentPage;
    for (int notch = 0; notch < 500 && form_->CurrentPage == page; ++notch) {
      Wheel(-120);
      ASSERT_TRUE(ShownPage().intersects(Viewport()))
          << "page " << form_->CurrentPage << " out of view at top " << form_->Image1->y() << ", notch " << notch;
      // A page wider than high fills at least half of the view (half of
      // itself, where it is less high than the view).
      const QRect page = ShownPage();
      if (page.width() > page.height()) {
        const int shown = page.intersected(Viewport()).height();
        ASSERT_GE(shown, std::min(Viewport().height(), page.height()) / 2)
            << "page " << form_->CurrentPage << " at top " << page.top() << " of " << page.height()
            << " pixels in a view of " << Viewport().height() << ", notch " << notch;
      }
      ASSERT_EQ(form_->PanelText(2), "Page " + QString::number(form_->CurrentPage) + " of " +
                                         QString::number(form_->PageCount));
    }
    ASSERT_EQ(form_->CurrentPage, page + 1);
  }
};

TEST_F(RealViewTest, TurnedPagesAreFittedByTheirSizeAsShown) {
  const std::string file = Corpus(kTurnedDocument);
  Start({QString::fromStdString(file)});
  ASSERT_TRUE(form_->ViewPicture);
  // /Rotate 90, 180, 270, 0: the width and the whole page in view in fit
  // width; the height in fit page. The rounding of the resolution leaves a
  // few pixels either way.
  const int slack = 8;
  for (int32_t page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    if (page > 1) form_->NextPage1Click();
    form_->FitWidth1Click();
    ASSERT_EQ(form_->CurrentPage, page);
    const bool turned = page % 2 == 1;
    EXPECT_EQ(form_->ViewPicture->Width() > form_->ViewPicture->Height(), turned);
    EXPECT_NEAR(form_->ViewPicture->Width(), form_->Image1->width(), slack);
    EXPECT_LE(form_->ViewPicture->Width(), Viewport().width());
    // The image control shows all of the picture.
    EXPECT_EQ(form_->Image1->height(), form_->ViewPicture->Height());
    // The picture is poppler's page, turned as poppler turns it (a few
    // pages suffice: each comparison costs a rendering by both).
    if (page != 3) ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, page, form_->ViewDpi));

    form_->FitPage1Click();
    EXPECT_NEAR(form_->ViewPicture->Height(), form_->Image1->height(), slack);
    EXPECT_LE(form_->ViewPicture->Width(), Viewport().width());
    if (page == 3) ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, page, form_->ViewDpi));
  }
}

TEST_F(RealViewTest, PagesMadeTurnedByQpdfAreFittedTurned) {
  if (!testsupport::HaveProgram("qpdf")) GTEST_SKIP() << "oracle qpdf is not installed";
  const std::string turned = (dir_ / "turned.pdf").string();
  const auto q = testsupport::RunOracle({"qpdf", "--rotate=+90:2", Corpus(kTextDocument), turned});
  ASSERT_EQ(q.exitCode, 0) << q.err;
  Start({QString::fromStdString(turned)});
  ASSERT_TRUE(form_->ViewPicture);
  const int portraitDpi = form_->ViewDpi;
  EXPECT_LT(form_->ViewPicture->Width(), form_->ViewPicture->Height());
  form_->NextPage1Click();
  EXPECT_GT(form_->ViewPicture->Width(), form_->ViewPicture->Height());
  EXPECT_LE(form_->ViewPicture->Width(), Viewport().width());
  // The wider page is drawn smaller.
  EXPECT_LT(form_->ViewDpi, portraitDpi);
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(turned, 2, form_->ViewDpi));
  // Saved whole, the turned page is written and reported as it is shown.
  int32_t w = 0, h = 0;
  const QString saved = QString::fromStdString((dir_ / "page.bmp").string());
  form_->WriteAreaToFile(saved, 5, true, w, h);
  const QImage written(saved);
  EXPECT_NEAR(written.width(), form_->ViewPicture->Width(), 2);
  EXPECT_NEAR(written.height(), form_->ViewPicture->Height(), 2);
  EXPECT_NEAR(w, written.width(), 2);
  EXPECT_NEAR(h, written.height(), 2);
}

TEST_F(RealViewTest, TheWheelTurnsPagesWithAPageAlwaysInView) {
  Start({QString::fromStdString(Corpus(kTextDocument))});
  ASSERT_EQ(form_->FitMode, 3);
  ASSERT_GT(form_->Image1->height(), Viewport().height());
  // Down through a page: it turns while the bottom of the page is in view,
  // and the next page shows from its top.
  WheelToNextPage();
  EXPECT_EQ(form_->Image1->y(), 2 - 12);
  // Up past the top: the previous page at its top.
  for (int notch = 0; notch < 20 && form_->CurrentPage == 2; ++notch) Wheel(120);
  EXPECT_EQ(form_->CurrentPage, 1);
  EXPECT_EQ(form_->Image1->y(), -2 + 12);

  // Scrolled down with the keys, then with the wheel: the next page shows
  // from its top too, and stays there.
  form_->ScrollBox1->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(form_->ScrollBox1, Qt::Key_PageDown);
  ASSERT_LT(form_->Image1->y(), -Viewport().height());
  WheelToNextPage();
  EXPECT_EQ(form_->CurrentPage, 2);
  static_cast<void>(
      QTest::qWaitFor([&] { return form_->Image1->y() == 2 - 12; }, testsupport::kPatienceSeconds * 1000));
  EXPECT_EQ(form_->Image1->y(), 2 - 12);
  // The keys go on from where the wheel left the page.
  QTest::keyClick(form_->ScrollBox1, Qt::Key_Down);
  EXPECT_LT(form_->Image1->y(), 2 - 12);
  EXPECT_GT(form_->Image1->y(), -Viewport().height());
}

TEST_F(RealViewTest, TheWheelKeepsAPageWiderThanHighInView) {
  Start({QString::fromStdString(Corpus(kTurnedDocument))});
  ASSERT_GT(form_->ViewPicture->Width(), form_->ViewPicture->Height());
  // The page wider than high is higher than half the view: the view is
  // never left more than half empty.
  ASSERT_GT(form_->ViewPicture->Height(), Viewport().height() / 2);
  // Pages 1 (turned), 2, 3 (turned) and on to 4.
  for (int32_t page = 1; page <= 3; ++page) WheelToNextPage();
  EXPECT_EQ(form_->CurrentPage, 4);
}

// Rotate Clockwise, then Space (and the other page turns): the next page
// comes upright, fitted to the view as the view was before the turn: the
// whole width in the view in fit width, the whole height in fit page, and
// a zoom stays the zoom it was.
TEST_F(RealViewTest, APageTurnInATurnedViewShowsTheWholePage) {
  const std::string file = Corpus(kTextDocument);
  Start({QString::fromStdString(file)});
  ASSERT_EQ(form_->FitMode, 3);
  const int fittedDpi = form_->ViewDpi;
  const QSize fitted(form_->ViewPicture->Width(), form_->ViewPicture->Height());
  const int controlWidth = form_->Image1->width();
  const struct {
    const char* how;
    std::function<void()> turn;
    int32_t page;
  } cases[] = {{"Space", [&] { QTest::keyClick(form_.get(), Qt::Key_Space); }, 2},
               {"Next Page", [&] { Click("Next Page"); }, 3},
               {"Previous Page", [&] { Click("Previous Page"); }, 2},
               {"Last Page", [&] { Click("Last Page"); }, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Click("Rotate Clockwise");
    ASSERT_EQ(form_->ViewQuarterTurns, 3);
    ASSERT_GT(form_->ViewPicture->Width(), form_->ViewPicture->Height());
    c.turn();
    ASSERT_EQ(form_->CurrentPage, c.page);
    EXPECT_EQ(form_->ViewQuarterTurns, 0);
    EXPECT_EQ(form_->ViewDpi, fittedDpi);
    EXPECT_EQ(QSize(form_->ViewPicture->Width(), form_->ViewPicture->Height()), fitted);
    EXPECT_LE(form_->ViewPicture->Width(), Viewport().width());
    EXPECT_EQ(form_->Image1->width(), controlWidth);
  }
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, 4, form_->ViewDpi));

  // Fit page: the whole page in the view's height after a turn as before.
  Click("Fit Page");
  const int pageDpi = form_->ViewDpi;
  Click("Rotate Counterclockwise");
  QTest::keyClick(form_.get(), Qt::Key_Backspace);
  ASSERT_EQ(form_->CurrentPage, 3);
  EXPECT_EQ(form_->ViewDpi, pageDpi);
  EXPECT_LE(form_->ViewPicture->Height(), Viewport().height());

  // Zoomed in, turned, then the next page: the zoom of before the turn.
  Click("Fit Width");
  Click("Zoom In");
  const int zoomedDpi = form_->ViewDpi;
  ASSERT_GT(zoomedDpi, fittedDpi);
  Click("Rotate Clockwise");
  Click("Next Page");
  ASSERT_EQ(form_->CurrentPage, 4);
  EXPECT_EQ(form_->ViewDpi, zoomedDpi);
  // A second zoom in after a turn enlarges the upright view once more.
  Click("Rotate Clockwise");
  Click("Zoom In");
  EXPECT_EQ(form_->ViewQuarterTurns, 0);
  EXPECT_NEAR(form_->ViewDpi, zoomedDpi * 1.25, 1);
}

// Whether the window has its size and the show has fitted the page to it:
// the image control as large as the page picture, the tool bar under it.
bool SlideShowFitted(TForm1& form, QSize size) {
  const QRect image = form.Image1->geometry();
  return form.size() == size && image.size() == QSize(form.ViewPicture->Width(), form.ViewPicture->Height()) &&
         form.AdvToolBar1->geometry().top() == image.bottom() + 2;
}

// The slide show's layout: the label, the whole page and the tool bar
// under it, one below the other inside the window, centred; nothing of the
// image control beside the page.
void ExpectSlideShowLayout(TForm1& form) {
  QWidget* window = form.centralWidget();
  const QRect label = form.Label1->geometry(), image = form.Image1->geometry(), bar = form.AdvToolBar1->geometry();
  EXPECT_EQ(image.size(), QSize(form.ViewPicture->Width(), form.ViewPicture->Height()));
  EXPECT_LE(label.bottom(), image.top());
  EXPECT_EQ(bar.top(), image.bottom() + 2);
  EXPECT_LE(bar.bottom(), window->height() - 1);
  EXPECT_GE(image.left(), 0);
  EXPECT_LE(image.right(), window->width() - 1);
  EXPECT_LE(std::abs(image.left() - (window->width() - image.right() - 1)), 1);
  EXPECT_LE(std::abs(bar.left() - (window->width() - bar.right() - 1)), 1);
  // Beside the page the window's background, blue at every height.
  const QImage shown = window->grab().toImage();
  const int y = image.center().y();
  for (int x : {image.left() - 2, image.right() + 2, window->width() - 2}) {
    if (x < 0 || x >= window->width()) continue;
    const QColor c = shown.pixelColor(x, y);
    EXPECT_GT(c.blue(), c.red() + 20) << "at " << x << ", " << y << ": " << c.name().toStdString();
  }
}

TEST_F(RealViewTest, TheSlideShowShowsTheWholePageBetweenItsLabelAndTheToolBar) {
  const std::string file = Corpus(kTurnedDocument);
  Start({QString::fromStdString(file)});
  form_->SlideShow1Click();
  ASSERT_TRUE(form_->SlideShowActive);
  ASSERT_EQ(form_->ScrollBox1, nullptr);
  // The desktop maximises the window after the show has begun (here to a
  // screen of its own size): the page is fitted and everything placed
  // anew, as at every later change of size.
  const QSize screen = form_->screen()->availableGeometry().size();
  // (The screen's size, the window's frame included.)
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->frameGeometry().size() == screen; },
                              testsupport::kPatienceSeconds * 1000))
      << "the show did not maximise: the window is " << form_->width() << " x " << form_->height()
      << ", the screen " << screen.width() << " x " << screen.height();
  form_->resize(1280, 800);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SlideShowFitted(*form_, QSize(1280, 800)); }, testsupport::kPatienceSeconds * 1000));
  {
    SCOPED_TRACE("maximised");
    ExpectSlideShowLayout(*form_);
  }
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, 1, form_->ViewDpi));
  const int height = form_->ViewPicture->Height();
  form_->resize(1440, 900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SlideShowFitted(*form_, QSize(1440, 900)); }, testsupport::kPatienceSeconds * 1000));
  EXPECT_GT(form_->ViewPicture->Height(), height);
  {
    SCOPED_TRACE("grown");
    ExpectSlideShowLayout(*form_);
  }
  // The next page, upright.
  QTest::keyClick(form_.get(), Qt::Key_Space);
  ASSERT_EQ(form_->CurrentPage, 2);
  EXPECT_EQ(form_->Label1->text(), "Page 2 of 4");
  EXPECT_LT(form_->ViewPicture->Width(), form_->ViewPicture->Height());
  {
    SCOPED_TRACE("page 2");
    ExpectSlideShowLayout(*form_);
  }
  ExpectLikePoppler(form_->Image1->pixmap().toImage(), Poppler(file, 2, form_->ViewDpi));
}

}  // namespace
