// The window program: start-up, the main window, the event loop.

#include <QApplication>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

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
  // Lets the desktop match the window to its installed entry (name, icon) on Wayland.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.leafloom.Leafloom"));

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
  // Files named on the command line (a file manager's "open with", the desktop entry's %F), once
  // the window is on screen: a GIF book is opened on the phone's screen, never converted; the
  // others are converted as if chosen in the dialog. Qt has already taken its own options out of
  // argv; the names stay bytes, as the file system gave them.
  std::vector<std::string> names(argv + 1, argv + argc);
  if (!names.empty()) {
    QTimer::singleShot(0, form.get(), [&form, &names] { form->OpenCommandLine(std::move(names)); });
  }
  return QApplication::exec();
}
