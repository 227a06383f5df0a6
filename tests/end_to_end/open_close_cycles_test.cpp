// Opening and closing the port through the panel's "open"/"close" button, over and over,
// against the virtual servo bus: nothing stays behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "panel_on_bus.h"
#include "process_resources.h"
#include "registers.h"

namespace {

constexpr int kWarmUpCycles = 100;
constexpr int kCycles = 1000;
// A leak of a kilobyte per cycle would pass this, of a few kilobytes not.
constexpr std::size_t kMemoryGrowthLimitKib = 2048;

class OpenCloseCycles : public PanelOnBusTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PanelOnBusTest::SetUp());
    form->Edit1->setText(QString::fromStdString(bus.device_path()));
  }

  // Presses "open" then "close" `count` times, letting the window handle its events after
  // each press; returns how many of the opens succeeded.
  int cycle(int count) {
    int opened = 0;
    for (int i = 0; i < count; ++i) {
      form->Button1->click();
      if (form->Button1->text() == "close") ++opened;
      QCoreApplication::processEvents();
      form->Button1->click();
      QCoreApplication::processEvents();
    }
    return opened;
  }

  // Torque-off writes to every servo that the simulator has taken, one per close of an
  // active link.
  std::size_t torque_off_writes() const {
    const std::vector<vsb::ReceivedPacket> packets = bus.received();
    return static_cast<std::size_t>(
        std::count_if(packets.begin(), packets.end(), [](const auto &p) {
          return p.id == 254 && p.instruction == KV_INSTRUCTION_WRITE &&
                 p.params == std::vector<std::uint8_t>{servo_registers::kTorqueEnable, 0};
        }));
  }
};

TEST_F(OpenCloseCycles, AThousandLeaveNoDescriptorAndNoGrowingMemory) {
  ASSERT_EQ(cycle(kWarmUpCycles), kWarmUpCycles);
  const std::vector<std::string> descriptors_before = open_descriptors();
  const std::size_t resident_before = resident_kib();
  ASSERT_NE(resident_before, 0u);

  EXPECT_EQ(cycle(kCycles), kCycles);
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(beeps(), 0);
  const std::size_t closes = kWarmUpCycles + kCycles;
  EXPECT_TRUE(wait_for([&] { return torque_off_writes() == closes; }))
      << torque_off_writes() << " torque-off writes reached the servos for " << closes << " closes";
  EXPECT_EQ(open_descriptors(), descriptors_before);
  const std::size_t resident_after = resident_kib();
  RecordProperty("descriptors", static_cast<int>(descriptors_before.size()));
  RecordProperty("resident_kib_before", static_cast<int>(resident_before));
  RecordProperty("resident_kib_after", static_cast<int>(resident_after));
  // The address sanitizer holds freed memory back on purpose: resident memory grows there.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LE(resident_after, resident_before + kMemoryGrowthLimitKib);
#endif
}

}  // namespace
