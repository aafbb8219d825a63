// The view's picture and the crop tool: the dashed frame drawn over the
// page, the mouse handling and the crop area the copy and save commands use.
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QWheelEvent>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "BitmapImage.h"
#include "FlipReverseRotateLibrary.h"
#include "Graphics.h"
#include "QuilletUnit.h"
#include "Rtl.h"


void TForm1::RotateBitmap(TBitmap& bitmap, int32_t angle) { bitmap = std::move(*Rotate90(angle, bitmap)); }

TCropRect NormalizeRect(const TCropRect& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

void TForm1::ShowViewPicture() {
  if (!ViewPicture) {
    Image1->clear();
    return;
  }
  // The scroll box lays its picture out anew after a change of picture and
  // would put a picture narrower than itself at its left edge: the picture
  // stays where the view placed it (in actual size, the window's middle),
  // so that a frame drawn on it stays under the pointer.
  const QPoint place = Image1->pos();
  Image1->setPixmap(ViewPixmap());
  Image1->resize(ViewPicture->Width(), ViewPicture->Height());
  MoveImage(place.x(), place.y());
}

void TForm1::KeepCleanPage() {
  CleanPageBitmap = ViewPicture ? std::make_unique<TBitmap>(*ViewPicture) : nullptr;
}

void TForm1::RestoreCleanPage() {
  if (!CleanPageBitmap) return;
  ViewPicture = std::make_unique<TBitmap>(*CleanPageBitmap);
  ShowViewPicture();
}

void TForm1::AdvToolBarBtnSelectClick() {
  AdvToolBarBtnSelectTag = AdvToolBarBtnSelect->isChecked() ? 1 : 0;
  if (AdvToolBarBtnSelectTag == 1) {
    ShowStatus("Select an area to crop.");
    CropRect = {};
    framePhase_ = 128;
    Timer99->setInterval(440);
    Timer99->start();
  } else {
    Timer99->stop();
    dragging_ = false;
    RestoreCleanPage();
    ShowStatus("Ready.");
  }
}

QPoint TForm1::PointInPicture(int x, int y) const {
  // The frame is drawn where the pointer is, in page-bitmap pixels; while a
  // rectangle is dragged the point stays on the picture, as the pointer is
  // held inside the image. The point is a corner between pixels: a drag
  // past the picture's right or bottom edge ends at that edge, so that the
  // area keeps the picture's last column and row.
  const int w = ViewPicture ? ViewPicture->Width() : Image1->width();
  const int h = ViewPicture ? ViewPicture->Height() : Image1->height();
  return {std::clamp(x, 0, std::max(0, w)), std::clamp(y, 0, std::max(0, h))};
}

void TForm1::Image1MouseDown(Qt::MouseButton button, int x, int y) {
  if (!CropToolOn()) {
    // Panning: the press point in the image.
    if (button == Qt::LeftButton) {
      panPress_ = {x, y};
      panning_ = true;
    }
    return;
  }
  // Only the left button starts a rectangle: a right-click opens the context
  // menu, whose copy commands work on the rectangle already drawn.
  if (button != Qt::LeftButton) return;
  InvalidateCropFrame();
  const QPoint p = PointInPicture(x, y);
  CropRect = {p.x(), p.y(), p.x(), p.y()};
  dragging_ = true;
}

void TForm1::Image1MouseMove(Qt::MouseButtons buttons, int x, int y) {
  if (!CropToolOn()) {
    if (!panning_ || !(buttons & Qt::LeftButton)) return;
    const int left = Image1->x() + x - panPress_.x();
    const int top = Image1->y() + y - panPress_.y();
    if (left < 0 && left > PanLimitX) MoveImage(left, Image1->y());
    if (top < 0 && top > PanLimitY) MoveImage(Image1->x(), top);
    return;
  }
  if (!dragging_ || !(buttons & Qt::LeftButton)) return;
  InvalidateCropFrame();
  const QPoint p = PointInPicture(x, y);
  CropRect.Right = p.x();
  CropRect.Bottom = p.y();
  DrawCropFrame();
}

void TForm1::Image1MouseUp(Qt::MouseButton button, int, int) {
  if (button == Qt::LeftButton) dragging_ = panning_ = false;
}

void TForm1::InvalidateCropFrame() {
  // Puts the clean page back under the old frame: the band from one pixel
  // outside to one pixel inside it.
  if (!ViewPicture || !CleanPageBitmap || ViewPicture->Width() != CleanPageBitmap->Width() ||
      ViewPicture->Height() != CleanPageBitmap->Height() ||
      ViewPicture->PixelFormat() != CleanPageBitmap->PixelFormat())
    return;
  const TCropRect r = NormalizeRect(CropRect);
  const int bytes = TBitmap::BitsPerPixel(ViewPicture->PixelFormat()) / 8;
  if (bytes < 3) {
    RestoreCleanPage();
    return;
  }
  auto restore = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, ViewPicture->Width() - 1);
    y1 = std::min(y1, ViewPicture->Height() - 1);
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x)
        std::memcpy(ViewPicture->ScanLine(y) + static_cast<size_t>(x) * bytes,
                    CleanPageBitmap->ScanLine(y) + static_cast<size_t>(x) * bytes, static_cast<size_t>(bytes));
  };
  restore(r.Left - 1, r.Top - 1, r.Right + 1, r.Top + 1);
  restore(r.Left - 1, r.Bottom - 1, r.Right + 1, r.Bottom + 1);
  restore(r.Left - 1, r.Top - 1, r.Left + 1, r.Bottom + 1);
  restore(r.Right - 1, r.Top - 1, r.Right + 1, r.Bottom + 1);
  ShowViewPicture();
}

void TForm1::CropFramePixel(TBitmap& bitmap, int32_t x, int32_t y) {
  framePattern_ = static_cast<uint8_t>(framePattern_ << 1);
  if (framePattern_ == 0) framePattern_ = 1;
  if (x < 0 || y < 0 || x >= bitmap.Width() || y >= bitmap.Height()) return;
  const bool white = (framePattern_ & 0xE0) != 0;
  const int bpp = TBitmap::BitsPerPixel(bitmap.PixelFormat());
  if (bpp >= 24) {
    uint8_t* p = bitmap.ScanLine(y) + static_cast<size_t>(x) * (bpp / 8);
    p[0] = p[1] = p[2] = white ? 255 : 0;
  }
}

void TForm1::DrawCropFrame() {
  if (CleanPageBitmap) ViewPicture = std::make_unique<TBitmap>(*CleanPageBitmap);
  if (!ViewPicture) return;
  if (ViewPicture->PixelFormat() != TPixelFormat::pf24bit && ViewPicture->PixelFormat() != TPixelFormat::pf32bit)
    ViewPicture->SetPixelFormat(TPixelFormat::pf24bit);
  framePattern_ = framePhase_;
  // Each edge visits every point from its start up to, not including, its
  // end; the pattern runs on from edge to edge. An edge on the picture's
  // right or bottom border is drawn on its last column or row.
  const TCropRect r = {std::min(CropRect.Left, ViewPicture->Width() - 1), std::min(CropRect.Top, ViewPicture->Height() - 1),
                       std::min(CropRect.Right, ViewPicture->Width() - 1),
                       std::min(CropRect.Bottom, ViewPicture->Height() - 1)};
  auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (y0 == y1) {
      for (int32_t x = x0; x != x1; x += (x1 > x0 ? 1 : -1)) CropFramePixel(*ViewPicture, x, y0);
    } else {
      for (int32_t y = y0; y != y1; y += (y1 > y0 ? 1 : -1)) CropFramePixel(*ViewPicture, x0, y);
    }
  };
  line(r.Left, r.Top, r.Right, r.Top);
  line(r.Right, r.Top, r.Right, r.Bottom);
  line(r.Right, r.Bottom, r.Left, r.Bottom);
  line(r.Left, r.Bottom, r.Left, r.Top);
  ShowViewPicture();
}

void TForm1::Timer99Timer() {
  framePhase_ = static_cast<uint8_t>(framePhase_ >> 2);
  if (framePhase_ == 0) framePhase_ = 128;
  DrawCropFrame();
}

void TForm1::DropEmptyCrop() {
  if (CropToolOn() && (CropRect.Right == CropRect.Left || CropRect.Bottom == CropRect.Top)) {
    AdvToolBarBtnSelect->setChecked(false);
    AdvToolBarBtnSelectClick();
  }
}

bool TForm1::CropAreaDrawn() const {
  return CropToolOn() && CropRect.Right != CropRect.Left && CropRect.Bottom != CropRect.Top;
}

TCropArea TForm1::CropArea() const {
  // The area between the two points, whichever way the rectangle was
  // dragged: the one the frame shows.
  const TCropRect r = NormalizeRect(CropRect);
  return {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
}

TCropArea TForm1::CropAreaAtDpi(double dpi) const {
  const double f = FloatDiv(dpi, static_cast<double>(ViewDpi));
  const TCropArea a = CropArea();
  return {Round32(a.Left * f), Round32(a.Top * f), Round32(a.Width * f), Round32(a.Height * f)};
}

TCropAreaInches TForm1::CropAreaInInches() const {
  const double dpi = ViewDpi;
  TCropArea a = CropArea();
  // The view may show the page turned: the area on the turned picture is
  // turned back onto the page, whose top-left corner is the picture's
  // before the turn.
  const TBitmap* picture = CleanPageBitmap ? CleanPageBitmap.get() : ViewPicture.get();
  const int32_t turns = ((ViewQuarterTurns % 4) + 4) % 4;
  if (picture != nullptr && turns != 0) {
    const int32_t w = picture->Width(), h = picture->Height();
    const int32_t right = a.Left + a.Width, bottom = a.Top + a.Height;
    switch (turns) {
      case 1: a = {h - bottom, a.Left, a.Height, a.Width}; break;       // a quarter counterclockwise
      case 2: a = {w - right, h - bottom, a.Width, a.Height}; break;   // a half turn
      default: a = {a.Top, w - right, a.Height, a.Width}; break;        // a quarter clockwise
    }
  }
  return {FloatDiv(a.Left, dpi), FloatDiv(a.Top, dpi), FloatDiv(a.Width, dpi), FloatDiv(a.Height, dpi)};
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        Image1MouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
        break;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        Image1MouseMove(e->buttons(), e->position().toPoint().x(), e->position().toPoint().y());
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        Image1MouseUp(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
        break;
      }
      default: break;
    }
  }
  // The viewport changes size also when the horizontal bar comes or goes.
  if (event->type() == QEvent::Resize && ScrollBox1 && (watched == ScrollBox1 || watched == ScrollBox1->viewport()))
    PlacePageScrollBar();
  // The wheel turns pages in fit-width mode; there the view moves the page
  // itself, so the scroll box does not scroll it as well.
  if (event->type() == QEvent::Wheel && ScrollBox1 && watched == ScrollBox1->viewport() && FitMode == 3 &&
      !TempFileStem.isEmpty()) {
    ScrollBox1MouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
