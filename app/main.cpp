// The window program: start-up, the main window, the event loop.

#include <QApplication>
#include <memory>

#include "app/Messages.h"
#include "app/QtDialogs.h"
#include "app/Unit1.h"

int main(int argc, char* argv[]) {
  // Picture formats: the cover photograph is decoded by libjpeg itself, so nothing needs
  // registering before the application object exists.
  QApplication application(argc, argv);
  // The title of message and error boxes and of the taskbar entry.
  QApplication::setApplicationName(
      leafloom::ApplicationTitleFor(QApplication::applicationFilePath()));
  QApplication::setQuitOnLastWindowClosed(true);

  std::unique_ptr<leafloom::TForm1> form;
  try {
    form = std::make_unique<leafloom::TForm1>();
  } catch (const std::exception& error) {
    // Without its window the program has nothing to wait for: report and stop.
    leafloom::TQtDialogs(nullptr).ShowError(QApplication::applicationName().toStdString(),
                                            leafloom::ErrorBoxText(error.what()));
    return 1;
  }
  form->show();
  return QApplication::exec();
}
