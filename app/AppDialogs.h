// The program's message boxes. Tests replace the handler to read the texts
// instead of answering a modal box.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// What a message box tells: a result or a hint (information), a request
// that was refused or a value that needs mending (warning), or a failure
// (error). The box shows the kind's icon.
enum class TMessageKind { mkInformation, mkWarning, mkError };

void ShowMessage(QWidget* parent, const QString& text, TMessageKind kind = TMessageKind::mkInformation);

// A replacement of the box takes the texts of every kind.
using TMessageHandler = std::function<void(QWidget* parent, const QString& text)>;
TMessageHandler SetMessageHandler(TMessageHandler handler);

// A one-line input box: the typed text on OK, the default text on Cancel.
QString InputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& defaultText);

using TInputHandler =
    std::function<QString(QWidget* parent, const QString& caption, const QString& prompt, const QString& defaultText)>;
TInputHandler SetInputHandler(TInputHandler handler);

// A password box: what is typed is not shown, and it starts empty. ok is
// false when the user cancels.
QString PasswordBox(QWidget* parent, const QString& caption, const QString& prompt, bool& ok);
using TPasswordHandler =
    std::function<QString(QWidget* parent, const QString& caption, const QString& prompt, bool& ok)>;
TPasswordHandler SetPasswordHandler(TPasswordHandler handler);

// A question with Yes and No; true for Yes.
bool ConfirmBox(QWidget* parent, const QString& text);
using TConfirmHandler = std::function<bool(QWidget* parent, const QString& text)>;
TConfirmHandler SetConfirmHandler(TConfirmHandler handler);
