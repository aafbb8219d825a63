#include "AppDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace {

void ShowBox(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QApplication::applicationName(), text);
}

TMessageHandler& Handler() {
  static TMessageHandler handler = ShowBox;
  return handler;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text) { Handler()(parent, text); }

TMessageHandler SetMessageHandler(TMessageHandler handler) {
  TMessageHandler old = std::move(Handler());
  Handler() = handler ? std::move(handler) : TMessageHandler(ShowBox);
  return old;
}
