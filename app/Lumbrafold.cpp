// The program entry: the application object, its title, the main window and
// the message loop.
#include "Application.h"
#include "EngineSeam.h"
#include "OrvelEngineSeam.h"
#include "QuilletUnit.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  QApplication::setApplicationName("Lumbrafold");
  // The engine interface object: one for the whole run, the window's only
  // door into the engine. The send commands' quiet copy is the window's own.
  TOrvelEngineSeam engine;
  SetEngineSeam(&engine);
  SetQuietImageCopy([](TForm1& form) { form.Copyasimage2Click(false, true); });
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  TForm1 form(arguments);
  form.show();
  const int result = QApplication::exec();
  SetEngineSeam(nullptr);
  return result;
}
