// The program's message boxes. Tests replace the handler to read the texts
// instead of answering a modal box.
#pragma once

#include <QString>
#include <functional>

class QWidget;

void ShowMessage(QWidget* parent, const QString& text);

using TMessageHandler = std::function<void(QWidget* parent, const QString& text)>;
TMessageHandler SetMessageHandler(TMessageHandler handler);
