// Program entry: the servo test panel.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "project_version.h"
#include "termination_signals.h"
#include "unit1.h"

int main(int argc, char *argv[]) {
  // Before QApplication, which needs a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("servo-test-panel %s\n", project::kVersion);
      return 0;
    }
  }
  QApplication application(argc, argv);
  TForm1 Form1;
  platform::close_on_termination_signals(Form1);
  Form1.show();
  return application.exec();
}
