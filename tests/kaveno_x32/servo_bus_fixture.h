// The servo library's handle on a virtual servo bus over a real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "kaveno_x32.h"
#include "virtual_servo_bus.h"

inline constexpr uint32_t kBaud = 1000000;

namespace reg {
inline constexpr uint16_t kReturnDelay = 5;
inline constexpr uint16_t kTorqueEnable = 24;
inline constexpr uint16_t kLed = 25;
inline constexpr uint16_t kGoalPosition = 30;
inline constexpr uint16_t kMovingSpeed = 32;
inline constexpr uint16_t kPresentPosition = 36;
}  // namespace reg

class ServoBusTest : public testing::Test {
 protected:
  explicit ServoBusTest(vsb::BusOptions options = {}) : bus(std::move(options)) {}

  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.error();
    dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
    ASSERT_NE(dev, nullptr);
  }
  void TearDown() override { KV_ClosePort(dev); }

  // Servo 1 says whether it is there; once it has answered, the bus has carried out every
  // packet sent before, answered or not.
  void expect_ping() {
    uint16_t err = 0xFFFF;
    EXPECT_TRUE(KV_Ping(dev, 1, &err));
    EXPECT_EQ(err, 0);
  }

  vsb::VirtualServoBus bus;
  KV_HANDLE dev = nullptr;
};
