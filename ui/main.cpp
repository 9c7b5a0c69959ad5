// The program: the application object, the main window, the event loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QIcon>

#include "ui/Application.h"
#include "ui/MainWindow.h"

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

/// True when Qt has somewhere to show the window: a display, or a platform chosen by the
/// environment or on the command line.
bool HasDisplay(int argc, char** argv) {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay(argc, argv)) {
    std::fputs(
        "trelvash: no display to open the window on.\n"
        "Run it on a desktop, or under a virtual X server (xvfb-run trelvash),\n"
        "or without any display with QT_QPA_PLATFORM=offscreen.\n",
        stderr);
    return 1;
  }
  trelvash::TApplication app(argc, argv);
  app.setWindowIcon(QIcon(QStringLiteral(":/trelvash.png")));
  trelvash::TMainWindow window;
  window.show();
  return app.exec();
}
