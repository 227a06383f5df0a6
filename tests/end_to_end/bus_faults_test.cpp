// The running panel, our servo library and the virtual servo bus while the bus misbehaves:
// one fault at a time, the monitor's labels tell the truth for every servo; after a hang-up
// every timer stops and the panel reconnects once the simulator is back under its name.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel_on_bus.h"
#include "process_resources.h"
#include "registers.h"
#include "runtime_folder.h"
#include "virtual_servo_bus.h"

namespace {

using namespace std::chrono_literals;

using servo_registers::kGoalPosition;
constexpr std::size_t kRampSteps = 100;
constexpr std::size_t kTicksWatched = 5;

// Far apart, so that a position shown for the wrong servo cannot pass for the right one.
constexpr std::array<std::uint16_t, 5> kRestingAt = {1100, 1700, 2300, 2900, 3500};

// Presses "open" and waits for the centring ramp that follows to start and to end.
void open_and_let_the_ramp_end(TForm1 &form) {
  form.Button1->click();
  ASSERT_EQ(form.Button1->text(), "close");
  ASSERT_TRUE(wait_for([&] { return form.Timer4.isActive(); }));
  ASSERT_TRUE(wait_for([&] { return !form.Timer4.isActive(); }));
}

// Position and read-error label of each servo after one monitor tick.
struct Readout {
  std::array<std::string, 5> position;
  std::array<std::string, 5> error;
  bool operator==(const Readout &) const = default;
};

void PrintTo(const Readout &readout, std::ostream *out) {
  for (std::size_t k = 0; k < 5; ++k)
    *out << "\n  servo " << k + 1 << ": " << readout.position[k] << ", " << readout.error[k];
}

// Every servo at rest on kRestingAt, read without error, but for the servos in `failing`.
Readout expected_readout(const std::vector<int> &failing, const std::string &failing_error) {
  Readout readout;
  for (std::size_t k = 0; k < 5; ++k) {
    const bool fails = std::find(failing.begin(), failing.end(), k + 1) != failing.end();
    readout.position[k] =
        fails ? "present position:?" : "present position:" + std::to_string(kRestingAt[k]);
    readout.error[k] = fails ? failing_error : "read errstat:$0000";
  }
  return readout;
}

// Whether one servo's labels after a tick may stand: a failing servo shows "?" and its error
// word, any other its true position, or now and then, on a loaded machine, a time-out; never
// a wrong position or another error.
bool acceptable(const Readout &tick, const Readout &expected, std::size_t k) {
  if (tick.position[k] == expected.position[k] && tick.error[k] == expected.error[k]) return true;
  return expected.error[k] == "read errstat:$0000" && tick.position[k] == "present position:?" &&
         tick.error[k] == "read errstat:$0100";
}

struct BusFault {
  std::string name;
  std::function<void(vsb::VirtualServoBus &)> inject;
  std::vector<int> failing;     // servos whose reads fail
  std::string failing_error;    // the read-error label those servos show
  bool from_the_start = false;  // a property of the adapter, there before "open"
};

void PrintTo(const BusFault &fault, std::ostream *out) { *out << fault.name; }

class PanelUnderBusFault : public PanelOnBusTest, public testing::WithParamInterface<BusFault> {
 protected:
  // Opens the port, lets the centring ramp end, then sends the servos to kRestingAt and
  // waits until the monitor shows them there.
  void open_and_rest() {
    form->Edit1->setText(QString::fromStdString(bus.device_path()));
    ASSERT_NO_FATAL_FAILURE(open_and_let_the_ramp_end(*form));
    // The ramp's last block may still be on its way to the simulator.
    ASSERT_TRUE(wait_for([&] { return sync_writes_received() == kRampSteps; }));
    for (std::uint8_t id = 1; id <= 5; ++id) bus.poke_word(id, kGoalPosition, kRestingAt[id - 1]);
    const Readout resting = expected_readout({}, "");
    ASSERT_TRUE(wait_for([&] { return readout() == resting; }))
        << testing::PrintToString(readout());
  }

  Readout readout() const {
    const auto text = [](const QLabel *label) { return label->text().toStdString(); };
    return {{text(form->Label3), text(form->Label5), text(form->Label7), text(form->Label9),
             text(form->Label11)},
            {text(form->Label2), text(form->Label4), text(form->Label6), text(form->Label8),
             text(form->Label10)}};
  }

  std::size_t sync_writes_received() const {
    const std::vector<vsb::ReceivedPacket> packets = bus.received();
    return static_cast<std::size_t>(
        std::count_if(packets.begin(), packets.end(),
                      [](const auto &p) { return p.instruction == KV_INSTRUCTION_SYNC_WRITE; }));
  }

  // The labels after each monitor tick from the next one on, until `count` ticks have
  // passed and the last one showed `wanted`, or the deadline has.
  std::vector<Readout> watch_monitor(std::size_t count, const Readout &wanted) {
    std::vector<Readout> ticks;
    // Connected after the panel's own handler, so this runs once the tick has shown its reads.
    const QMetaObject::Connection watching =
        QObject::connect(&form->Timer1, &QTimer::timeout, [&] { ticks.push_back(readout()); });
    wait_for([&] { return ticks.size() >= count && ticks.back() == wanted; });
    QObject::disconnect(watching);
    return ticks;
  }
};

TEST_P(PanelUnderBusFault, LabelsShowTheTruthForEveryServoAndTheErrorOnlyForTheFailingOnes) {
  const BusFault &fault = GetParam();
  if (fault.from_the_start) fault.inject(bus);
  ASSERT_NO_FATAL_FAILURE(open_and_rest());
  if (!fault.from_the_start) fault.inject(bus);
  const Readout expected = expected_readout(fault.failing, fault.failing_error);
  const std::vector<Readout> ticks = watch_monitor(kTicksWatched, expected);
  ASSERT_GE(ticks.size(), kTicksWatched);
  EXPECT_EQ(ticks.back(), expected);
  for (std::size_t tick = 0; tick < ticks.size(); ++tick)
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_TRUE(acceptable(ticks[tick], expected, k))
          << "monitor tick " << tick + 1 << ", servo " << k + 1 << ":"
          << testing::PrintToString(ticks[tick]);
}

// A READ of one word at 1000000 baud is given up on after about 4 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelUnderBusFault,
    testing::Values(
        BusFault{"SilentServo",
                 [](vsb::VirtualServoBus &b) { b.set_silent(3, true); },
                 {3},
                 "read errstat:$0100"},
        BusFault{"CorruptChecksum",
                 [](vsb::VirtualServoBus &b) { b.set_corrupt_checksum(2, true); },
                 {2},
                 "read errstat:$0200"},
        // Junk, then what starts like a packet of servo 3 claiming 200 bytes.
        BusFault{"Noise",
                 [](vsb::VirtualServoBus &b) {
                   b.set_noise({0x00, 0x55, 0xFF, 0xFF, 0x03, 0xC8});
                 },
                 {},
                 ""},
        BusFault{"Echo", [](vsb::VirtualServoBus &b) { b.set_echo(true); }, {}, "", true},
        // The first answers come after their reads have been given up on; the library learns
        // from them to wait long enough.
        BusFault{"AnswersLate", [](vsb::VirtualServoBus &b) { b.set_answer_delay(30ms); }, {}, ""},
        BusFault{"AnswersLateButInTime",
                 [](vsb::VirtualServoBus &b) { b.set_answer_delay(1ms); },
                 {},
                 ""}),
    [](const testing::TestParamInfo<BusFault> &test) { return test.param.name; });

// The simulator under the port name "COM3" in a port folder of the test's own.
class PanelAfterHangUp : public PanelTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.ok());
    start_simulator();
    PanelTest::SetUp();
    ASSERT_EQ(form->Edit1->text(), "COM3");
  }

  void start_simulator() {
    vsb::BusOptions options;
    options.name = "COM3";
    bus = std::make_unique<vsb::VirtualServoBus>(options);
    ASSERT_TRUE(bus->ok()) << bus->error();
  }

  bool every_timer_stopped() const {
    return !form->Timer1.isActive() && !form->Timer2.isActive() && !form->Timer3.isActive() &&
           !form->Timer4.isActive();
  }

  // Opens "COM3" and waits until the monitor shows the servos where the ramp left them: on
  // 2047, from 1000 below, and on 2046, from 3000 above.
  void open_and_centre() {
    ASSERT_NO_FATAL_FAILURE(open_and_let_the_ramp_end(*form));
    ASSERT_TRUE(wait_for([&] {
      for (QLabel *label : {form->Label2, form->Label4, form->Label6, form->Label8, form->Label10})
        if (label->text() != "read errstat:$0000") return false;
      return form->Label3->text() == "present position:2047" &&
             form->Label11->text() == "present position:2046";
    }));
  }

  // Descriptors of pseudo-terminals: the simulator's own and the panel's handle.
  static std::size_t terminal_descriptors() {
    const std::vector<std::string> targets = open_descriptors();
    return static_cast<std::size_t>(std::count_if(
        targets.begin(), targets.end(), [](const auto &t) { return t.starts_with("/dev/pts/"); }));
  }

  RuntimeFolder runtime;
  std::unique_ptr<vsb::VirtualServoBus> bus;
};

TEST_F(PanelAfterHangUp, EveryTimerStopsAndCloseThenOpenReconnectsToTheSimulatorBack) {
  ASSERT_NO_FATAL_FAILURE(open_and_centre());
  const std::size_t terminals_while_open = terminal_descriptors();
  form->Button2->click();  // sweep and blink run beside the monitor
  form->Button3->click();
  ASSERT_TRUE(form->Timer2.isActive() && form->Timer3.isActive());

  bus->hang_up();
  EXPECT_TRUE(wait_for([&] { return every_timer_stopped(); }));
  EXPECT_EQ(form->Label3->text(), "present position:-");
  EXPECT_EQ(form->Button1->text(), "close");

  bus.reset();
  start_simulator();
  form->Button1->click();  // close: gives the lost handle back
  EXPECT_EQ(form->Button1->text(), "open");
  ASSERT_NO_FATAL_FAILURE(open_and_centre());  // "COM3" again: the simulator back
  EXPECT_EQ(beeps(), 0);
  EXPECT_EQ(terminal_descriptors(), terminals_while_open) << "the lost handle was kept";
}

}  // namespace
