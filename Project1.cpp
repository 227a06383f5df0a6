// Program entry: the servo test panel.
#include <QApplication>

#include "termination_signals.h"
#include "unit1.h"

int main(int argc, char *argv[]) {
  QApplication application(argc, argv);
  TForm1 Form1;
  platform::close_on_termination_signals(Form1);
  Form1.show();
  return application.exec();
}
