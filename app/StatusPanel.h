// A panel of the main window's status bar: a label that shows a text too
// long for it cut with an ellipsis; its text stays whole.
#pragma once

#include <QLabel>

class TStatusPanel : public QLabel {
public:
  TStatusPanel(const QString& text, QWidget* parent, Qt::TextElideMode elide);

  // The text as the panel shows it at its present width.
  QString ShownText() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Qt::TextElideMode elide_;
};
