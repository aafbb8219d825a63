// The program entry: the application object, its title, the main window and
// the message loop.
#include "Application.h"
#include "QuilletUnit.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  QApplication::setApplicationName("Lumbrafold");
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  TForm1 form(arguments);
  form.show();
  return QApplication::exec();
}
