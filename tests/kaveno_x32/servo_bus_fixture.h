// The servo library's handle on a virtual servo bus over a real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kaveno_x32.h"
#include "registers.h"
#include "virtual_servo_bus.h"

inline constexpr uint32_t kBaud = 1000000;
// The simulator shares the machine with the rest of the test suite and can be held up for
// milliseconds. The tests are about behaviour (timing is measured in bench/), so their
// handles allow this much on top of the time the wire needs.
inline constexpr uint32_t kPatienceMs = 100;

// Opens `name` as the tests do: at kBaud, with kPatienceMs. Null when it cannot be opened.
inline KV_HANDLE open_patiently(const char *name) {
  KV_HANDLE dev = KV_OpenPort(name, kBaud);
  KV_SetTimeOutOffset(dev, kPatienceMs);
  return dev;
}

namespace reg = servo_registers;

// The bus's five servos behind `adapter`.
inline vsb::BusOptions behind(const vsb::Adapter &adapter) {
  vsb::BusOptions options;
  options.adapter = adapter;
  return options;
}

// Opens `name`, reads servo 1 (at its start position) and closes again.
inline void expect_reachable(const std::string &name) {
  KV_HANDLE dev = open_patiently(name.c_str());
  ASSERT_NE(dev, nullptr) << name;
  uint16_t position = 0;
  EXPECT_TRUE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &position, nullptr)) << name;
  EXPECT_EQ(position, 1000);
  KV_ClosePort(dev);
}

class ServoBusTest : public testing::Test {
 protected:
  explicit ServoBusTest(vsb::BusOptions options = {}) : bus(std::move(options)) {}

  void SetUp() override {
    ASSERT_TRUE(bus.ok()) << bus.error();
    dev = open_patiently(bus.device_path().c_str());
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
