#include "QuilletUnit_Background.h"

#include <QPainter>

#include "QuilletUnit.h"

namespace {

// The vertical gradient from red 218, green 234, blue 253 to red 136,
// green 174, blue 228 (colour values R + G * 256 + B * 65536).
void PaintBackground(const QWidget* window, QPainter& p) {
  TForm1::PaintGradient(window, p, 218u + 234u * 256u + 253u * 65536u, 136u + 174u * 256u + 228u * 65536u,
                        window->depth());
}

}  // namespace

QImage TWindowBackground::Canvas() const {
  QImage canvas(size(), QImage::Format_RGB32);
  QPainter p(&canvas);
  PaintBackground(this, p);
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
  PaintBackground(this, p);
  if (!tip_.isNull()) p.drawImage(0, 0, tip_);
}
