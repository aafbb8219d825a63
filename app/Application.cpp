/*
 * Catches standard exceptions thrown while an event is delivered and shows them as error boxes;
 * such an event counts as unhandled.
 */
#include "Application.h"

#include <exception>

#include "AppDialogs.h"

void ShowException(const std::exception& e) {
  ShowMessage(QApplication::activeWindow(), QString::fromUtf8(e.what()), TMessageKind::mkError);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}
