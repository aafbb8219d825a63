/*
 * Routes the program's message, text input, password and yes/no boxes through replaceable
 * std::function handlers held in function-local statics. Each Set function moves the current
 * handler out, installs the new one and returns the old one, so a caller can put it back later. An
 * empty message handler means the real Qt boxes are shown. For the other three, an empty handler
 * puts the built-in dialog back, so those handlers are never empty.
 */
#include "AppDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {

void ShowBox(QWidget* parent, const QString& text, TMessageKind kind) {
  // Information, and any other kind, falls to the default branch.
  switch (kind) {
    case TMessageKind::mkWarning: QMessageBox::warning(parent, QApplication::applicationName(), text); break;
    case TMessageKind::mkError: QMessageBox::critical(parent, QApplication::applicationName(), text); break;
    default: QMessageBox::information(parent, QApplication::applicationName(), text); break;
  }
}

// Empty while the program's own boxes are shown.
TMessageHandler& Handler() {
  static TMessageHandler handler;
  return handler;
}

QString AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& defaultText) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, defaultText, &ok);
  // Cancel gives the default text back, as InputBox promises.
  return ok ? text : defaultText;
}

bool AskYesNo(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

TConfirmHandler& Confirm() {
  static TConfirmHandler handler = AskYesNo;
  return handler;
}

TInputHandler& Input() {
  static TInputHandler handler = AskText;
  return handler;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text, TMessageKind kind) {
  // A replacement receives only the parent and the text; the kind is dropped.
  if (Handler()) Handler()(parent, text);
  else ShowBox(parent, text, kind);
}

TMessageHandler SetMessageHandler(TMessageHandler handler) {
  // The old handler is moved out before the new one is stored, so it can be returned intact.
  TMessageHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

QString InputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& defaultText) {
  return Input()(parent, caption, prompt, defaultText);
}

TInputHandler SetInputHandler(TInputHandler handler) {
  TInputHandler old = std::move(Input());
  // An empty handler restores AskText, so Input() always holds something callable.
  Input() = handler ? std::move(handler) : TInputHandler(AskText);
  return old;
}

namespace {

QString AskPassword(QWidget* parent, const QString& caption, const QString& prompt, bool& ok) {
  ok = false;
  return QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, QString(), &ok);
}

TPasswordHandler& Password() {
  static TPasswordHandler handler = AskPassword;
  return handler;
}

}  // namespace

QString PasswordBox(QWidget* parent, const QString& caption, const QString& prompt, bool& ok) {
  // ok is cleared before the handler runs, so a replacement that never sets it reports a cancel.
  ok = false;
  return Password()(parent, caption, prompt, ok);
}

TPasswordHandler SetPasswordHandler(TPasswordHandler handler) {
  TPasswordHandler old = std::move(Password());
  Password() = handler ? std::move(handler) : TPasswordHandler(AskPassword);
  return old;
}

// Returns whatever the current handler answers; the built-in box has No as its default button.
bool ConfirmBox(QWidget* parent, const QString& text) { return Confirm()(parent, text); }

TConfirmHandler SetConfirmHandler(TConfirmHandler handler) {
  TConfirmHandler old = std::move(Confirm());
  Confirm() = handler ? std::move(handler) : TConfirmHandler(AskYesNo);
  return old;
}
