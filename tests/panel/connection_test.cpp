// Opening and closing the port, and closing the window, against the recording fixture.
#include <gmock/gmock.h>

#include "recording_panel_test.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using ConnectionTest = RecordingPanelTest;

// Index 0 is Timer1 and index 3 is Timer4; the constants below use the same order.
std::vector<bool> timers_running(TForm1 &form) {
  return {form.Timer1.isActive(), form.Timer2.isActive(), form.Timer3.isActive(),
          form.Timer4.isActive()};
}

const std::vector<bool> kOnlyMonitor{true, false, false, false};
const std::vector<bool> kNone{false, false, false, false};

struct PortText {
  const char *name;
  const char *typed;
  const char *sent;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PortText. Without it a failure would show the struct's raw bytes.
void PrintTo(const PortText &text, std::ostream *out) { *out << '"' << text.typed << '"'; }

// The fixture already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring a second copy of that base.
class PortNameTest : public ConnectionTest, public testing::WithParamInterface<PortText> {};

TEST_P(PortNameTest, OpenSendsThePrefixedTextAsTypedAtOneMegabaud) {
  form->Edit1->setText(GetParam().typed);
  form->Button1->click();
  EXPECT_THAT(library->described_calls(),
              ElementsAre("KV_OpenPort(" + std::string(GetParam().sent) + ", 1000000)",
                          "KV_Active(dev1)"));
  EXPECT_EQ(form->Button1->text(), "close");
  EXPECT_EQ(timers_running(*form), kOnlyMonitor);
  EXPECT_EQ(beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, PortNameTest,
                         testing::Values(PortText{"Default", "COM3", R"(\\.\COM3)"},
                                         PortText{"LeadingBlank", " COM3", R"(\\.\ COM3)"},
                                         PortText{"LowerCaseTrailingBlank", "com3 ", R"(\\.\com3 )"},
                                         PortText{"Path", "/dev/ttyUSB0", R"(\\.\/dev/ttyUSB0)"}),
                         [](const auto &test) { return std::string(test.param.name); });

// A null handle ends the open at once: KV_Active is not asked. The focus starts on the button so
// that its move to the edit field can be seen.
TEST_F(ConnectionTest, EmptyTextSendsThePrefixAloneAndTheFailedOpenBeeps) {
  form->Edit1->clear();
  library->set_open_result(KV_FIXTURE_OPEN_NULL);
  form->Button1->setFocus();
  form->Button1->click();
  EXPECT_THAT(library->described_calls(), ElementsAre(R"(KV_OpenPort(\\.\, 1000000))"));
  EXPECT_EQ(form->focusWidget(), form->Edit1);
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(timers_running(*form), kNone);

  // No handle is held, so the next press opens again.
  library->set_open_result(KV_FIXTURE_OPEN_ACTIVE);
  form->Button1->click();
  EXPECT_EQ(form->Button1->text(), "close");
}

// A handle that opens but reports inactive is kept. The second press therefore takes the closing
// path, with no torque write and no beep, and only the third calls KV_OpenPort again, which gives
// the new handle dev2.
TEST_F(ConnectionTest, HeldInactiveHandleIsReleasedByTheNextPressAndThePressAfterOpens) {
  library->set_open_result(KV_FIXTURE_OPEN_INACTIVE);
  form->Button1->setFocus();
  form->Button1->click();
  EXPECT_EQ(form->focusWidget(), form->Edit1);
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(timers_running(*form), kNone);

  library->clear_log();
  form->Button1->click();
  EXPECT_THAT(library->described_calls(), ElementsAre("KV_Active(dev1)", "KV_ClosePort(dev1)"));
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(beeps(), 1);

  library->clear_log();
  library->set_open_result(KV_FIXTURE_OPEN_ACTIVE);
  form->Button1->click();
  EXPECT_THAT(library->described_calls(),
              ElementsAre(R"(KV_OpenPort(\\.\COM3, 1000000))", "KV_Active(dev2)"));
  EXPECT_EQ(form->Button1->text(), "close");
}

// Sweep and blink are started first so that the close has more than the monitor to stop. The
// torque write must come before KV_ClosePort, as it goes through the handle that call gives up.
TEST_F(ConnectionTest, CloseSwitchesTorqueOffThenClosesThePort) {
  open();
  form->Button2->click();
  form->Button3->click();
  library->clear_log();
  form->Button1->click();
  EXPECT_THAT(library->described_calls(),
              ElementsAre("KV_Active(dev1)", "KV_WriteByteData(dev1, 254, 24, 0)",
                          "KV_ClosePort(dev1)"));
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(timers_running(*form), kNone);

  library->clear_log();
  form->Button1->click();
  EXPECT_THAT(library->described_calls(),
              ElementsAre(R"(KV_OpenPort(\\.\COM3, 1000000))", "KV_Active(dev2)"));
  EXPECT_EQ(timers_running(*form), kOnlyMonitor);
}

// KV_Active is asked before the torque write, and its answer decides whether the write is sent.
// open() leaves the log empty, so the list holds only what the close did.
TEST_F(ConnectionTest, CloseAfterALostLinkReleasesTheHandleWithoutTorqueOff) {
  open();
  library->drop_link();
  form->Button1->click();
  EXPECT_THAT(library->described_calls(), ElementsAre("KV_Active(dev1)", "KV_ClosePort(dev1)"));
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(beeps(), 0);
}

TEST_F(ConnectionTest, ClosingTheWindowWhileConnectedSwitchesTorqueOffClosesAndUnloads) {
  open();
  form->Timer1Timer();  // starts the ramp
  form->Button3->click();
  library->clear_log();
  form->close();
  EXPECT_EQ(timers_running(*form), kNone);
  EXPECT_THAT(library->described_calls(),
              ElementsAre("KV_Active(dev1)", "KV_WriteByteData(dev1, 254, 24, 0)",
                          "KV_ClosePort(dev1)"));
  // The test holds its own reference to the module. It has to go first, or the module would stay
  // loaded even after the panel has dropped its reference.
  library->release();
  EXPECT_FALSE(RecordingLibrary::module_loaded());
}

// The window close takes the same path as the button: a held handle is given up even though it
// never became active.
TEST_F(ConnectionTest, ClosingTheWindowWithAHeldInactiveHandleClosesItWithoutTorqueOff) {
  library->set_open_result(KV_FIXTURE_OPEN_INACTIVE);
  form->Button1->click();
  library->clear_log();
  form->close();
  EXPECT_THAT(library->described_calls(), ElementsAre("KV_Active(dev1)", "KV_ClosePort(dev1)"));
}

TEST_F(ConnectionTest, ClosingTheWindowWithoutAPortCallsNothing) {
  form->close();
  EXPECT_THAT(library->described_calls(), IsEmpty());
  library->release();
  EXPECT_FALSE(RecordingLibrary::module_loaded());
}

}  // namespace
