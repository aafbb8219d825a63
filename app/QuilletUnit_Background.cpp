#include "QuilletUnit_Background.h"

#include <QPainter>

namespace {

void PaintBackground(QPainter& p, const QRect& rect, const QPalette& palette) {
  p.fillRect(rect, palette.color(QPalette::Window));
}

}  // namespace

QImage TWindowBackground::Canvas() const {
  QImage canvas(size(), QImage::Format_RGB32);
  QPainter p(&canvas);
  PaintBackground(p, canvas.rect(), palette());
  return canvas;
}

void TWindowBackground::ShowTip(QImage picture) {
  tip_ = std::move(picture);
  update();
}

void TWindowBackground::DropTip() {
  if (tip_.isNull()) return;
  tip_ = QImage();
  update();
}

void TWindowBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintBackground(p, rect(), palette());
  if (!tip_.isNull()) p.drawImage(0, 0, tip_);
}
