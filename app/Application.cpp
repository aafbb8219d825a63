#include "Application.h"

#include <exception>

#include "AppDialogs.h"

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowMessage(activeWindow(), QString::fromUtf8(e.what()), TMessageKind::mkError);
  }
  return false;
}
