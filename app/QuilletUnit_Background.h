// The main window's client area behind the page view: it paints the
// window's background and, after start-up, the tip of the day on it.
#pragma once

#include <QImage>
#include <QWidget>

class TWindowBackground : public QWidget {
public:
  explicit TWindowBackground(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

  // A picture of the background as it is painted now, to draw a tip on.
  QImage Canvas() const;
  void ShowTip(QImage picture);
  // The tip goes with the next painting of the background as a whole.
  void DropTip();
  const QImage& Tip() const { return tip_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QImage tip_;
};
