// The panel with our servo library on buses behind real USB adapters: a latency timer the
// library cannot see, and an echo. From the first monitor tick after "open" on, every servo's
// position shows, and the centring ramp starts from where the servos stand.
#include <gtest/gtest.h>

#include <QTest>
#include <array>
#include <string>
#include <vector>

#include "kaveno.h"
#include "panel_test_support.h"
#include "virtual_servo_bus.h"

namespace {

using namespace std::chrono_literals;

// Where the bus starts servos 1 to 5.
constexpr std::array<int, 5> kStandingAt = {1000, 1500, 2000, 2500, 3000};

struct AdapterCase {
  std::string name;
  vsb::Adapter adapter;
};

void PrintTo(const AdapterCase &c, std::ostream *out) { *out << c.name; }

class PanelOnAdapter : public PanelTest, public testing::WithParamInterface<AdapterCase> {
 protected:
  PanelOnAdapter() : bus(options()) {}

  static vsb::BusOptions options() {
    vsb::BusOptions options;
    options.adapter = GetParam().adapter;
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.error();
    PanelTest::SetUp();
    ASSERT_TRUE(kaveno::ServoLibraryLoaded()) << "libkaveno_x32.so.1 is not on LD_LIBRARY_PATH";
  }

  std::vector<std::string> position_labels() const {
    std::vector<std::string> texts;
    for (const QLabel *label :
         {form->Label3, form->Label5, form->Label7, form->Label9, form->Label11})
      texts.push_back(label->text().toStdString());
    return texts;
  }

  vsb::VirtualServoBus bus;
};

TEST_P(PanelOnAdapter, FirstMonitorTickShowsEveryServoAndTheRampStartsFromThere) {
  std::vector<std::string> first_tick;
  // Connected after the panel's own handler: runs once the tick has shown its reads.
  QObject::connect(&form->Timer1, &QTimer::timeout, [&] {
    if (first_tick.empty()) first_tick = position_labels();
  });
  form->Edit1->setText(QString::fromStdString(bus.device_path()));
  form->Button1->click();
  ASSERT_EQ(form->Button1->text(), "close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !first_tick.empty(); }, 10000));

  std::vector<std::string> expected;
  for (int position : kStandingAt)
    expected.push_back("present position:" + std::to_string(position));
  EXPECT_EQ(first_tick, expected);

  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto &packet : bus.received())
          if (packet.instruction == KV_INSTRUCTION_SYNC_WRITE) return true;
        return false;
      },
      10000));
  for (const auto &packet : bus.received()) {
    if (packet.instruction != KV_INSTRUCTION_SYNC_WRITE) continue;
    ASSERT_EQ(packet.params.size(), 17u);
    for (std::size_t k = 0; k < 5; ++k) {
      // One hundredth of the way to the centre, truncated.
      const double first_step = kStandingAt[k] - (kStandingAt[k] - 2047.0) / 100;
      EXPECT_EQ(packet.params[3 + 3 * k] | packet.params[4 + 3 * k] << 8,
                static_cast<int>(first_step))
          << "servo " << k + 1;
    }
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PanelOnAdapter,
    testing::Values(AdapterCase{"LatencyTimer16ms", {.latency = 16ms}},
                    AdapterCase{"Echo", {.echo = true}},
                    AdapterCase{"EchoAndLatencyTimer16ms", {.latency = 16ms, .echo = true}}),
    [](const testing::TestParamInfo<AdapterCase> &test) { return test.param.name; });

}  // namespace
