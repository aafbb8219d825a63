// The slide show, and the window's gradient background.
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolBar>
#include <algorithm>

#include "AppText.h"
#include "Graphics.h"
#include "QuilletUnit.h"

namespace {

QAction* ToolBarButton(QToolBar* bar, const char* hint) {
  for (QAction* a : bar->actions())
    if (a->toolTip() == QLatin1String(hint)) return a;
  return nullptr;
}

void PressToolBarButton(QToolBar* bar, const char* hint) {
  if (QAction* a = ToolBarButton(bar, hint)) a->trigger();
}

int Channel(uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

}  // namespace

void TForm1::SlideShow1Click() {
  // The Open button rests while the show starts.
  if (QAction* open = ToolBarButton(AdvToolBar1, "Open")) open->setEnabled(false);
  // A show already running is not started again.
  if (!Label1->isHidden()) return;
  // Without a document to show there is no show: the Open button works
  // again and the window stays as it was.
  if (PdfFileName.isEmpty()) Open1Click();
  if (PdfFileName.isEmpty()) {
    if (QAction* open = ToolBarButton(AdvToolBar1, "Open")) open->setEnabled(true);
    return;
  }
  // The window fills the screen, the page fitted when fit page is chosen.
  showMaximized();
  if (FitMode == 3) PressToolBarButton(AdvToolBar1, "Fit Page");
  // From here on the view works as a slide show.
  SlideShowActive = true;
  // The picture sits on the window itself; the scroll box (and the page
  // scroll bar in it) goes.
  QWidget* window = centralWidget();
  const int toolBarHeight = AdvToolBar1->height();
  if (ScrollBox1 != nullptr) {
    ScrollBox1->takeWidget();
    Image1->setParent(window);
    // Only the picture is seen, on the window's background.
    Image1->setAutoFillBackground(false);
    // Events the scroll box sends while it is taken down no longer reach
    // it through the window's filter as a scroll box.
    QScrollArea* box = ScrollBox1;
    ScrollBox1 = nullptr;
    PageScrollBar = nullptr;
    delete box;
  }
  Image1->move(Image1->x(), toolBarHeight + 2);
  Image1->show();
  // The layout before the show is what the settings keep.
  lastChecks_ = WindowChecks();
  StatusBar1Click();
  MenuBar1Click();
  // No caption and no frame.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  showMaximized();
  // The page label stands centred at the top.
  if (window->layout() != nullptr) window->layout()->removeWidget(Label1);
  Label1->setText(PageOfText(CurrentPage, PageCount));
  Label1->adjustSize();
  Label1->move((window->width() - Label1->width()) / 2, 8);
  Label1->show();
  // The tool bar leaves its dock and sits under the picture.
  removeToolBar(AdvToolBar1);
  AdvToolBar1->setParent(window);
  // Smaller pictures when the whole bar would not fit across the window.
  for (int size : {24, 22, 20, 16}) {
    AdvToolBar1->setIconSize(QSize(size, size));
    AdvToolBar1->adjustSize();
    if (AdvToolBar1->sizeHint().width() <= window->width()) break;
  }
  AdvToolBar1->resize(std::min(AdvToolBar1->sizeHint().width(), window->width()), AdvToolBar1->sizeHint().height());
  AdvToolBar1->show();
  // The page is drawn to fit the height left to it (less the tool
  // bar's on Windows 7 or later) rather than cut to it; the refit places
  // the page, the label and the tool bar, also whenever the window changes
  // size while the show runs.
  PressToolBarButton(AdvToolBar1, "Actual Size");
  Refit();
  PlaceSlideShow();
}

void TForm1::PlaceSlideShow() {
  QWidget* window = centralWidget();
  // The page at actual size, centred, below the label; the tool bar under
  // it, centred the same way.
  Label1->adjustSize();
  Label1->move((window->width() - Label1->width()) / 2, 8);
  if (ViewPicture && FitMode == 2) {
    SetImageSize(ViewPicture->Width(), ViewPicture->Height());
    Image1->move((window->width() - Image1->width()) / 2, AdvToolBar1->height() + 2);
  }
  AdvToolBar1->move((window->width() - AdvToolBar1->width()) / 2, Image1->y() + Image1->height() + 1);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  FormKeyDown(event);
  if (!event->isAccepted()) QMainWindow::keyPressEvent(event);
}

void TForm1::FormKeyDown(QKeyEvent* event) {
  event->ignore();
  if (Label1->isHidden()) return;
  const char* button = nullptr;
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: button = "Next Page"; break;
    case Qt::Key_Backspace: button = "Previous Page"; break;
    case Qt::Key_Home: button = "First Page"; break;
    case Qt::Key_End: button = "Last Page"; break;
    case Qt::Key_Escape:
      event->accept();
      close();
      return;
    default: return;
  }
  event->accept();
  PressToolBarButton(AdvToolBar1, button);
  Label1->setText(PageOfText(CurrentPage, PageCount));
  Label1->adjustSize();
}

void TForm1::PaintGradient(const QWidget* window, QPainter& canvas, uint32_t startColor, uint32_t endColor,
                           int screenBitsPerPixel) {
  const int height = window->height();
  const int width = window->width();
  int n = height < 250 ? height : 250;
  if (screenBitsPerPixel == 8 && n > 50) n = 50;
  if (screenBitsPerPixel < 8) n = 4;
  // A window without height needs no painting (and gives no band height).
  if (n <= 0 || height <= 0) return;
  const int band = height / n;
  for (int e = 0; e <= n; ++e) {
    const int p = e * 100 / n;
    int rgb[3];
    for (int c = 0; c < 3; ++c) {
      const int start = Channel(startColor, 8 * c);
      const int end = Channel(endColor, 8 * c);
      rgb[c] = start > end ? start - (start - end) * p / 100 : start + (end - start) * p / 100;
    }
    const int top = e * band + e;
    canvas.fillRect(QRect(QPoint(0, top), QPoint(width - 1, top + band + 1 - 1)), QColor(rgb[0], rgb[1], rgb[2]));
  }
}
