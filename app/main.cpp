// The window program: start-up, the main window, the event loop.

#include <QApplication>

#include "app/Unit1.h"

int main(int argc, char* argv[]) {
  // Picture formats: the cover photograph is decoded by libjpeg itself, so nothing needs
  // registering before the application object exists.
  QApplication application(argc, argv);
  // The title of message and error boxes and of the taskbar entry.
  QApplication::setApplicationName(
      leafloom::ApplicationTitleFor(QApplication::applicationFilePath()));
  QApplication::setQuitOnLastWindowClosed(true);

  leafloom::TForm1 form;
  form.show();
  return QApplication::exec();
}
