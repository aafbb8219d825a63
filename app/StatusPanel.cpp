/*
 * Paints a QLabel's text cut to its width with the chosen elide mode. ShownText elides the full
 * text() to the contents width less both margins, and paintEvent draws that result with the
 * style's item-text drawing, in the same margined area, at the label's alignment and enabled
 * state.
 */
#include "StatusPanel.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

TStatusPanel::TStatusPanel(const QString& text, QWidget* parent, Qt::TextElideMode elide)
    : QLabel(text, parent), elide_(elide) {}

QString TStatusPanel::ShownText() const {
  // The width is clamped at 0, so a panel narrower than its margins shows nothing or just the
  // ellipsis, instead of getting a negative width.
  return fontMetrics().elidedText(text(), elide_, std::max(0, contentsRect().width() - 2 * margin()));
}

void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}
