// The application object: an exception that reaches the message loop from
// an event handler is shown in a message box and the program runs on.
#pragma once

#include <QApplication>

#include <exception>

// Shows an exception as the message loop does.
void ShowException(const std::exception& e);

class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};
