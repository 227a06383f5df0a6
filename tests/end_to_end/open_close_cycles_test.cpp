// Opening and closing the port through the panel's "open"/"close" button, over and over,
// against the virtual servo bus: nothing stays behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <functional>

#include "kaveno.h"
#include "panel_test_support.h"
#include "process_resources.h"
#include "virtual_servo_bus.h"

namespace {

// Under the address sanitizer freed memory is held back on purpose, so resident memory grows.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kWarmUpCycles = 100;
constexpr int kCycles = 1000;
// A leak of a kilobyte per cycle would pass this, of a few kilobytes not.
constexpr std::size_t kMemoryGrowthLimitKib = 2048;
constexpr std::uint8_t kWriteData = 0x03;
constexpr int kDeadlineMs = 10000;

class OpenCloseCycles : public PanelTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.error();
    PanelTest::SetUp();
    ASSERT_TRUE(kaveno::ServoLibraryLoaded()) << "libkaveno_x32.so is not on LD_LIBRARY_PATH";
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
          return p.id == 254 && p.instruction == kWriteData &&
                 p.params == std::vector<std::uint8_t>{24, 0};
        }));
  }

  static bool wait_for(const std::function<bool()> &condition) {
    return QTest::qWaitFor(condition, kDeadlineMs);
  }

  vsb::VirtualServoBus bus;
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
  if (!kSanitized) {
    EXPECT_LE(resident_after, resident_before + kMemoryGrowthLimitKib);
  }
}

}  // namespace
