// KV_Scan against the virtual servo bus: every servo there found with its error byte and no
// other, behind every adapter, at every return delay, with answers that come late, in one
// call or in pieces; two servos on one id left in doubt; no late answer to an earlier read
// taken for garble; behind adapters slower than a new handle allows for. (With every core busy: scan_load_test.cpp.)
#include "scan_fixture.h"

namespace {

using namespace scan_testing;

TEST_P(Scans, InPiecesAsInOneCall) {
  const Scanned scanned = scan(dev, ids_up_to(9), 2);
  ASSERT_TRUE(scanned.ok);
  EXPECT_GT(scanned.calls, 1);
  EXPECT_EQ(scanned.answered, kServos);
}

// A new handle does not know yet whether its adapter echoes: the copy of a ping alone may be
// its echo or the status of servo 2.
TEST_P(Scans, OneServoWithAVoltageAlarmFromTheFirstCall) {
  const std::map<uint8_t, uint16_t> alarm_of_servo_2{{2, KV_STATUS_INPUT_VOLTAGE}};
  EXPECT_EQ(scan(dev, {2}, 1000).answered, alarm_of_servo_2);
  EXPECT_EQ(scan(dev, {9}, 1000).answered, (std::map<uint8_t, uint16_t>{}));
  EXPECT_EQ(scan(dev, {9, 2}, 1000).answered, alarm_of_servo_2);
}

TEST_P(Scans, TheHandleReadsOnAfterwards) {
  ASSERT_TRUE(scan(dev, ids_up_to(9), 1000).ok);
  uint16_t position = 0;
  uint16_t err = 0xFFFF;
  for (uint8_t id = 1; id <= 5; ++id) {
    EXPECT_TRUE(KV_ReadWordData(dev, id, reg::kPresentPosition, &position, &err)) << int{id};
    EXPECT_EQ(position, 1000 + 500 * (id - 1));
  }
  EXPECT_FALSE(KV_Ping(dev, 9, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Table, Scans, testing::ValuesIn(scan_cases()), case_name);

// Two servos on one id always garble each other on the wire: after the repeats the id stays
// in doubt, alone, and KV_Scan, whose results are an error byte or a time-out, reports the
// time-out.
TEST(ScanDoubt, TwoServosOnOneIdStayInDoubt) {
  for (const bool echo : {false, true}) {
    vsb::VirtualServoBus bus(behind({.echo = echo, .wire = true}));
    bus.poke_byte(5, reg::kId, 3);
    KV_HANDLE dev = open_patiently(bus.device_path().c_str());
    ASSERT_NE(dev, nullptr);
    const Scanned scanned = scan(dev, ids_up_to(9), 1000);
    ASSERT_TRUE(scanned.ok);
    EXPECT_EQ(scanned.answered, (std::map<uint8_t, uint16_t>{{1, 0}, {2, 0}, {4, 0}}));
    EXPECT_EQ(scanned.doubtful, (std::vector<uint8_t>{3}));
    EXPECT_EQ(scanned.report.doubtful, 1u);
    EXPECT_GT(scanned.report.garbled, 0u);
    // A neighbour's answer may be taken into the garble too (the receiver may still be
    // decoding a collided byte): a repeat finds it, and answered_again counts it.
    EXPECT_GT(scanned.report.repeated, 0u);

    std::array<uint16_t, 10> results{};
    uint32_t covered = 0;
    uint32_t garbled = 0;
    const std::vector<uint8_t> ids = ids_up_to(9);
    ASSERT_TRUE(KV_Scan(dev, ids.data(), 10, 1000, results.data(), &covered, &garbled, nullptr));
    EXPECT_EQ(results[3], KV_ERR_TIMEOUT);
    EXPECT_GT(garbled, 0u);
    KV_ClosePort(dev);
  }
}

// A read given up on behind a slow adapter: its answer comes during the scan that follows,
// whole, and is no garble.
TEST(ScanGarble, ALateAnswerOfAnEarlierReadIsNone) {
  vsb::VirtualServoBus bus(behind({.latency = 100ms}));
  KV_HANDLE dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
  ASSERT_NE(dev, nullptr);
  uint16_t position = 0;
  uint16_t err = 0;
  EXPECT_FALSE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &position, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);

  KV_SetTimeOutOffset(dev, 150);  // outlasts the adapter
  const Scanned scanned = scan(dev, ids_up_to(9), 1000);
  ASSERT_TRUE(scanned.ok);
  EXPECT_EQ(scanned.answered.size(), 5u);
  // Behind the adapter every answer comes after the next ping went out: the ping after the
  // last servo's may be repeated, which is no garble either.
  EXPECT_EQ(scanned.report.garbled, 0u);
  KV_ClosePort(dev);
}

// Behind an adapter slower than a new handle allows for (its latency timer set up to the
// longest, 255 ms), a scan of every id in one call finds every servo: it listens after its
// last ping until the slowest adapter would have passed their answers on.
TEST(ScanBehindASlowAdapter, ANewHandleFindsEveryServo) {
  for (const auto latency : {100ms, 255ms}) {
    vsb::VirtualServoBus bus(behind({.latency = latency}));
    KV_HANDLE dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
    ASSERT_NE(dev, nullptr);
    const Scanned scanned = scan(dev, ids_up_to(253), 1000);
    ASSERT_TRUE(scanned.ok);
    EXPECT_EQ(scanned.calls, 1);
    EXPECT_EQ(scanned.answered,
              (std::map<uint8_t, uint16_t>{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}))
        << latency.count() << " ms";
    KV_ClosePort(dev);
  }
}

// In pieces, the answers of a call's pings may come during a later call: that call counts
// them late, the last call listens for its own. Every servo is found by its call or counted
// late by a later one, and the next scan, which knows the adapter, finds them all.
TEST(ScanBehindASlowAdapter, AnswersAfterTheirCallAreCountedByALaterOne) {
  vsb::VirtualServoBus bus(behind({.latency = 180ms}));
  KV_HANDLE dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
  ASSERT_NE(dev, nullptr);
  const std::vector<uint8_t> ids = ids_up_to(9);
  const Scanned first = scan(dev, ids, 2);
  ASSERT_TRUE(first.ok);
  EXPECT_GT(first.calls, 1);
  EXPECT_EQ(first.answered.size() + first.report.late_answers, 5u);
  const Scanned next = scan(dev, ids, 1000);
  ASSERT_TRUE(next.ok);
  EXPECT_EQ(next.answered, (std::map<uint8_t, uint16_t>{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  EXPECT_EQ(next.report.garbled, 0u);
  KV_ClosePort(dev);
}

}  // namespace
