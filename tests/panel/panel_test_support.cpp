/*
 * Shows a fresh form for each test and routes its beeps to a counter, which is set back to zero at
 * every start. One QApplication, created before the first test, serves them all. The form is
 * closed and destroyed before the system beep is put back, so a beep on closing would still only
 * be counted.
 */
#include "panel_test_support.h"

#include <QApplication>

#include "beep.h"

namespace {

int beep_count = 0;

void count_beep() { ++beep_count; }

// One application object for all tests of the program, on the offscreen platform unless
// another one is asked for.
class QtApplication : public testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { application_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so both are members declared ahead of it and
  // outlive it.
  int argc_ = 1;
  char name_[16] = "panel_test";
  char *argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] testing::Environment *const qt_application =
    testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace

void PanelTest::SetUp() {
  beep_count = 0;
  platform::set_beep_action(count_beep);
  form = std::make_unique<TForm1>();
  form->show();
}

void PanelTest::TearDown() {
  if (form != nullptr) form->close();
  form.reset();
  platform::set_beep_action(platform::system_beep);
}

int PanelTest::beeps() { return beep_count; }
