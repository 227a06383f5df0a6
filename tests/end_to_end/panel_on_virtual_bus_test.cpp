// The panel window with our servo library and five simulated servos over a real
// pseudo-terminal.
#include <gtest/gtest.h>

#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "kaveno.h"
#include "panel_test_support.h"
#include "registers.h"
#include "termination_signals.h"
#include "virtual_servo_bus.h"

namespace {

using servo_registers::kGoalPosition;
using servo_registers::kLed;
using servo_registers::kPresentPosition;
using servo_registers::kTorqueEnable;
// An upper limit for a loaded machine; a wait ends as soon as its condition holds.
constexpr int kDeadlineMs = 10000;

// Goal of the centring ramp; servos may come to rest one count away from it.
constexpr int kCentre = 2047;

class PanelOnVirtualBusTest : public PanelTest {
 protected:
  // The bus is checked before the window is built, so a missing pseudo-terminal is reported as
  // such. A fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.error();
    PanelTest::SetUp();
    ASSERT_TRUE(kaveno::ServoLibraryLoaded()) << "libkaveno_x32.so.1 is not on LD_LIBRARY_PATH";
  }

  void open() {
    form->Edit1->setText(QString::fromStdString(bus.device_path()));
    form->Button1->click();
    ASSERT_EQ(form->Button1->text(), "close");
  }

  // Opens and waits for the centring ramp to end with every servo at rest on its last goal,
  // which it keeps in `centred`. A ramp from above the centre ends a hair below it, on 2046;
  // from below (or from 0, when the first read of a servo timed out on a loaded machine) on
  // 2047.
  void open_and_centre() {
    open();
    ASSERT_TRUE(wait_for([&] {
      // While the ramp runs, a servo can stand on its goal for a moment between two steps, so the
      // timer must have stopped first. A stopped timer alone would not prove that the ramp has
      // run; the distance from the centre below does, as the servos start at least 47 counts away.
      if (form->Timer4.isActive()) return false;
      for (std::uint8_t id = 1; id <= 5; ++id) {
        const int position = bus.word_at(id, kPresentPosition);
        if (position != bus.word_at(id, kGoalPosition) || std::abs(position - kCentre) > 1)
          return false;
        // Overwritten on each try, so the values count only once the whole condition has held.
        centred[id - 1] = position;
      }
      return true;
    }));
  }

  // Runs the event loop while it waits, so the panel's timers keep firing.
  bool wait_for(const std::function<bool()> &condition) {
    return QTest::qWaitFor(condition, kDeadlineMs);
  }

  bool all_servos(std::uint8_t reg, int value) const {
    for (std::uint8_t id = 1; id <= 5; ++id)
      if (word_or_byte(id, reg) != value) return false;
    return true;
  }

  // Addresses from 30 on are read as two bytes, those below as one. That fits the registers passed
  // here: kTorqueEnable (24) and kLed (25).
  int word_or_byte(std::uint8_t id, std::uint8_t reg) const {
    return reg >= kGoalPosition ? bus.word_at(id, reg) : bus.byte_at(id, reg);
  }

  vsb::VirtualServoBus bus;
  // Resting position of servo id at index id - 1. Tests compare with this instead of kCentre,
  // because a servo may rest on 2046 or 2047.
  int centred[5] = {};
};

TEST_F(PanelOnVirtualBusTest, OpenRampsEveryServoToTheCentreAndTheMonitorShowsIt) {
  ASSERT_EQ(bus.word_at(1, kPresentPosition), 1000);
  ASSERT_EQ(bus.word_at(5, kPresentPosition), 3000);
  open_and_centre();
  // Only servo 1 has a fixed result: it comes from below even if its first read timed out and the
  // ramp began at 0.
  EXPECT_EQ(centred[0], 2047);  // from 1000
  EXPECT_TRUE(wait_for([&] {
    return form->Label3->text() == QString("present position:%1").arg(centred[0]) &&
           form->Label11->text() == QString("present position:%1").arg(centred[4]) &&
           form->Label2->text() == "read errstat:$0000";
  }));
  EXPECT_EQ(form->ScrollBar1->value(), centred[0]);
  EXPECT_EQ(form->ScrollBar5->value(), centred[4]);
  EXPECT_TRUE(form->Timer1.isActive());
}

TEST_F(PanelOnVirtualBusTest, SliderMovesItsOwnServo) {
  open_and_centre();
  // The goal and the write label are checked without waiting, as the panel handles the slider
  // inside this call. The movement itself takes time and is waited for.
  form->ScrollBar2->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(bus.word_at(2, kGoalPosition), 4095);
  EXPECT_EQ(form->Label1->text(), "write errstat:$0000");
  EXPECT_TRUE(wait_for([&] { return bus.word_at(2, kPresentPosition) == 4095; }));
  for (std::uint8_t id : std::initializer_list<std::uint8_t>{1, 3, 4, 5})
    EXPECT_EQ(bus.word_at(id, kPresentPosition), centred[id - 1]);
}

TEST_F(PanelOnVirtualBusTest, SweepMovesAllFiveTogether) {
  open_and_centre();
  // Drops the ramp's SYNC WRITE packets, whose goals differ from servo to servo and would fail the
  // comparison below.
  bus.clear_received();
  form->Button2->click();
  // Above the centre first, then below it, so the sweep has to turn round. All five must be past
  // the threshold at the same look.
  for (int threshold : {2200, 1900})
    EXPECT_TRUE(wait_for([&] {
      for (std::uint8_t id = 1; id <= 5; ++id) {
        const int position = bus.word_at(id, kPresentPosition);
        if (threshold > 2047 ? position < threshold : position > threshold) return false;
      }
      return true;
    })) << "every servo past "
        << threshold;
  form->Button2->click();
  int blocks = 0;
  for (const vsb::ReceivedPacket &packet : bus.received()) {
    if (packet.instruction != KV_INSTRUCTION_SYNC_WRITE) continue;
    ++blocks;
    // Start address and bytes per servo, then id, low byte and high byte for each of five servos:
    // 2 + 5 * 3 = 17. The goal of servo k + 1 is therefore at 3 + 3 * k and 4 + 3 * k, up to 15
    // and 16 for the last.
    ASSERT_EQ(packet.params.size(), 17u);
    for (std::size_t k = 1; k < 5; ++k) {  // servo k + 1 gets the goal of servo 1
      EXPECT_EQ(packet.params[3 + 3 * k], packet.params[3]);
      EXPECT_EQ(packet.params[4 + 3 * k], packet.params[4]);
    }
  }
  // Without this the loop would also pass if no block had arrived.
  EXPECT_GT(blocks, 10);
}

TEST_F(PanelOnVirtualBusTest, BlinkTogglesEveryLed) {
  open_and_centre();
  form->Button3->click();
  // On, off and on again shows a repeating blink, not a single switch; each wait needs all five
  // LEDs alike at once.
  EXPECT_TRUE(wait_for([&] { return all_servos(kLed, 1); }));
  EXPECT_TRUE(wait_for([&] { return all_servos(kLed, 0); }));
  EXPECT_TRUE(wait_for([&] { return all_servos(kLed, 1); }));
}

TEST_F(PanelOnVirtualBusTest, CloseButtonSwitchesTorqueOffOnEveryServo) {
  open_and_centre();
  // Torque must be on beforehand, or finding it off afterwards would prove nothing.
  ASSERT_TRUE(all_servos(kTorqueEnable, 1));
  form->Button1->click();
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_TRUE(wait_for([&] { return all_servos(kTorqueEnable, 0); }));
}

TEST_F(PanelOnVirtualBusTest, ClosingTheWindowSwitchesTorqueOffOnEveryServo) {
  open_and_centre();
  form->close();
  EXPECT_TRUE(wait_for([&] { return all_servos(kTorqueEnable, 0); }));
}

TEST_F(PanelOnVirtualBusTest, HangUpStopsEveryTimer) {
  open_and_centre();
  form->Button2->click();
  form->Button3->click();
  // The ramp has already ended, so its timer is started by hand to have all four running at the
  // hang-up.
  form->Timer4.start();
  bus.hang_up();
  EXPECT_TRUE(wait_for([&] {
    return !form->Timer1.isActive() && !form->Timer2.isActive() && !form->Timer3.isActive() &&
           !form->Timer4.isActive();
  }));
  EXPECT_EQ(form->Label3->text(), "present position:-");
  // The hang-up does not count as a close: the button still offers it.
  EXPECT_EQ(form->Button1->text(), "close");
}

class TerminationSignalTest : public PanelOnVirtualBusTest,
                              public testing::WithParamInterface<int> {};

TEST_P(TerminationSignalTest, ClosesTheWindowTheNormalWaySoTorqueGoesOff) {
  // Must come before the raise, since the default action of these signals would end the test
  // process.
  platform::close_on_termination_signals(*form);
  open_and_centre();
  ASSERT_TRUE(all_servos(kTorqueEnable, 1));
  std::raise(GetParam());
  // The window closes from the event loop, not inside raise, hence the wait.
  EXPECT_TRUE(wait_for([&] { return !form->isVisible(); }));
  EXPECT_TRUE(wait_for([&] { return all_servos(kTorqueEnable, 0); }));
  EXPECT_FALSE(kaveno::ServoLibraryLoaded());
}

// sigabbrev_np gives the name without its prefix, so the cases end in INT, TERM and HUP.
INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
