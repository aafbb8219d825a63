#include "AppDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {

void ShowBox(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QApplication::applicationName(), text);
}

TMessageHandler& Handler() {
  static TMessageHandler handler = ShowBox;
  return handler;
}

QString AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& defaultText) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, defaultText, &ok);
  return ok ? text : defaultText;
}

TInputHandler& Input() {
  static TInputHandler handler = AskText;
  return handler;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text) { Handler()(parent, text); }

TMessageHandler SetMessageHandler(TMessageHandler handler) {
  TMessageHandler old = std::move(Handler());
  Handler() = handler ? std::move(handler) : TMessageHandler(ShowBox);
  return old;
}

QString InputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& defaultText) {
  return Input()(parent, caption, prompt, defaultText);
}

TInputHandler SetInputHandler(TInputHandler handler) {
  TInputHandler old = std::move(Input());
  Input() = handler ? std::move(handler) : TInputHandler(AskText);
  return old;
}
