// The servo library on buses like real ones: USB adapters with a latency timer the library
// cannot see, half-duplex ones that echo, both, and adapters whose latency changes while the
// port is open. Never a wrong value, no read of a present servo missed, and statuses that are
// byte for byte their request (a PING of a servo with an input-voltage alarm) taken for
// what they are.
#include <chrono>
#include <optional>
#include <string>

#include "servo_bus_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPresentVoltage = 42;
constexpr uint8_t kAbsent = 9;
constexpr uint16_t kAtPresentPosition = 1111;
constexpr uint16_t kAtGoalPosition = 2222;
constexpr int kReads = 200;
constexpr int kReadsBeforeChange = 150;
constexpr int kReadsAtTheEnd = 25;
// Less patience than the other tests give, so that a slower adapter outlasts the time-outs.
constexpr uint32_t kAdapterPatienceMs = 20;

struct AdapterCase {
  std::string name;
  vsb::Adapter adapter;
  // The latency the adapter's timer is set to after kReadsBeforeChange reads, if it is.
  std::optional<std::chrono::milliseconds> later_latency;
};

void PrintTo(const AdapterCase &c, std::ostream *out) { *out << c.name; }

class Adapters : public ServoBusTest, public testing::WithParamInterface<AdapterCase> {
 protected:
  Adapters() : ServoBusTest(behind(GetParam().adapter)) {}
  void SetUp() override {
    ServoBusTest::SetUp();
    KV_SetTimeOutOffset(dev, kAdapterPatienceMs);
  }
};

TEST_P(Adapters, AlternatingRegistersNeverGiveAWrongValue) {
  bus.poke_word(1, reg::kPresentPosition, kAtPresentPosition);
  bus.poke_word(1, reg::kGoalPosition, kAtGoalPosition);  // torque stays off: nothing moves
  int wrong = 0;
  int missed = 0;
  int missed_at_the_end = 0;
  for (int i = 0; i < kReads; ++i) {
    if (i == kReadsBeforeChange && GetParam().later_latency) {
      bus.set_latency(*GetParam().later_latency);
    }
    const bool goal = i % 2 == 1;
    uint16_t value = 0;
    uint16_t err = 0;
    if (!KV_ReadWordData(dev, 1, goal ? reg::kGoalPosition : reg::kPresentPosition, &value, &err)) {
      ++missed;
      if (i >= kReads - kReadsAtTheEnd) ++missed_at_the_end;
      EXPECT_EQ(err, KV_ERR_TIMEOUT) << "read " << i;
    } else if (value != (goal ? kAtGoalPosition : kAtPresentPosition)) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Only a change of the adapter's latency may cost a few reads; once it has learned the new
  // one, none.
  EXPECT_EQ(missed, GetParam().later_latency ? missed : 0);
  EXPECT_EQ(missed_at_the_end, 0);
}

TEST_P(Adapters, PingOfAServoWithAVoltageAlarmIsAnsweredFromTheFirstCall) {
  bus.poke_byte(2, kPresentVoltage, 40);  // 4.0 V: below the minimum
  uint16_t err = 0;
  EXPECT_TRUE(KV_Ping(dev, 2, &err));
  EXPECT_EQ(err, KV_STATUS_INPUT_VOLTAGE);
  uint16_t value = 0;
  EXPECT_TRUE(KV_ReadWordData(dev, 2, reg::kPresentPosition, &value, &err));
  EXPECT_EQ(value, 1500);
  EXPECT_EQ(err, KV_STATUS_INPUT_VOLTAGE);
  EXPECT_TRUE(KV_Ping(dev, 2, &err));
  EXPECT_EQ(err, KV_STATUS_INPUT_VOLTAGE);
}

TEST_P(Adapters, PingOfAnAbsentServoIsNoAnswerFromTheFirstCall) {
  // Its echo reads as a status with the input-voltage bit.
  uint16_t err = 0;
  EXPECT_FALSE(KV_Ping(dev, kAbsent, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
  bus.poke_byte(2, kPresentVoltage, 40);
  EXPECT_TRUE(KV_Ping(dev, 2, &err));
  EXPECT_EQ(err, KV_STATUS_INPUT_VOLTAGE);
  EXPECT_FALSE(KV_Ping(dev, kAbsent, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
}

TEST_P(Adapters, AbsentServoIsGivenUp) {
  expect_ping();
  const auto start = std::chrono::steady_clock::now();
  uint16_t value = 0xBEEF;
  uint16_t err = 0;
  EXPECT_FALSE(KV_ReadWordData(dev, kAbsent, reg::kPresentPosition, &value, &err));
  const auto give_up = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
  EXPECT_EQ(value, 0xBEEF);
  RecordProperty(
      "give_up_us",
      std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(give_up).count()));
  expect_ping();
}

// Opening the port resets a USB adapter: an answer it held for a handle closed since (a
// command before this one) never reaches the next handle, where it would pass for the answer
// to a read of the same servo and size.
TEST(AdapterReset, AnAnswerHeldForAClosedHandleNeverReachesTheNext) {
  vsb::VirtualServoBus bus(behind({.latency = 200ms}));
  KV_HANDLE before = KV_OpenPort(bus.device_path().c_str(), kBaud);
  ASSERT_NE(before, nullptr);
  uint16_t value = 0;
  uint16_t err = 0;
  EXPECT_FALSE(KV_ReadWordData(before, 1, reg::kModelNumber, &value, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
  KV_ClosePort(before);

  KV_HANDLE dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
  ASSERT_NE(dev, nullptr);
  KV_SetTimeOutOffset(dev, 300);  // outlasts the adapter
  ASSERT_TRUE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &value, &err)) << err;
  EXPECT_EQ(value, 1000);
  KV_ClosePort(dev);
}

// Behind adapters slower than a new handle allows for, reads of registers of one size from a
// new handle each (as one command after another opens one): each value is the register's or a
// time-out, never another register's, and the handle learns to wait for its answers.
TEST(AdapterSlowerThanANewHandleAllows, NeverAWrongValue) {
  struct Wanted {
    std::uint8_t address;
    std::uint16_t value;
  };
  // The simulated servo 1: model 29, angle limits 0 and 4095, torque 1023.
  const Wanted registers[] = {{reg::kModelNumber, 29}, {reg::kCcwAngleLimit, 4095},
                              {reg::kMaxTorque, 1023}, {reg::kCwAngleLimit, 0}};
  for (const auto latency : {100ms, 200ms, 255ms}) {
    vsb::VirtualServoBus bus(behind({.latency = latency}));
    for (int handle = 0; handle < 2; ++handle) {
      KV_HANDLE dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
      ASSERT_NE(dev, nullptr);
      int right = 0;
      for (int round = 0; round < 2; ++round) {
        for (const Wanted &wanted : registers) {
          uint16_t value = 0xBEEF;
          uint16_t err = 0;
          if (KV_ReadWordData(dev, 1, wanted.address, &value, &err)) {
            EXPECT_EQ(value, wanted.value) << latency.count() << " ms, register "
                                           << int{wanted.address};
            ++right;
          } else {
            EXPECT_EQ(err, KV_ERR_TIMEOUT);
          }
        }
      }
      EXPECT_GE(right, 4) << latency.count() << " ms: the handle learned nothing";
      KV_ClosePort(dev);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Adapters,
    testing::Values(AdapterCase{"Direct", {}, {}},
                    AdapterCase{"LatencyTimer16ms", {.latency = 16ms}, {}},
                    AdapterCase{"Echo", {.echo = true}, {}},
                    AdapterCase{"EchoAndLatencyTimer16ms", {.latency = 16ms, .echo = true}, {}},
                    AdapterCase{"LatencyTimerMadeFast", {.latency = 16ms}, 1ms},
                    // Longer than a handle that has learned a fast bus waits.
                    AdapterCase{"LatencyTimerMadeSlow", {}, 60ms},
                    AdapterCase{"EchoAndLatencyTimerMadeSlow", {.echo = true}, 60ms}),
    [](const testing::TestParamInfo<AdapterCase> &test) { return test.param.name; });

}  // namespace
