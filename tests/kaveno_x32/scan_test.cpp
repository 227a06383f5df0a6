// KV_Scan against the virtual servo bus: every servo there found with its error byte and no
// other, behind every adapter, at every return delay, with answers that come late, in one
// call or in pieces; and never a ping while an answer is on the wire.
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "servo_bus_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPresentVoltage = 42;
constexpr uint16_t kTemperatureLimit = 11;
// Less patience than the other tests give: every call waits for it once.
constexpr uint32_t kScanPatienceMs = 20;

// Servo 2 has a voltage alarm (its status is byte for byte a PING), servo 4 is overheating.
const std::map<uint8_t, uint16_t> kServos = {
    {1, 0}, {2, KV_STATUS_INPUT_VOLTAGE}, {3, 0}, {4, KV_STATUS_OVERHEATING}, {5, 0}};
// The servos' return delays, in 2 us: from none to the longest.
constexpr std::array<uint8_t, 5> kReturnDelays{0, 60, 127, 200, 254};

std::vector<uint8_t> ids_up_to(uint8_t last) {
  std::vector<uint8_t> ids;
  for (unsigned id = 0; id <= last; ++id) ids.push_back(static_cast<uint8_t>(id));
  return ids;
}

struct Scanned {
  std::map<uint8_t, uint16_t> answered;  // id, the error byte of its answer
  uint32_t garbled = 0;
  int calls = 0;
  bool ok = true;
  std::size_t collisions = 0;  // on the bus's wire
};

// Scans `ids` in calls of `budget_ms` each, until all are covered.
Scanned scan(KV_HANDLE dev, const std::vector<uint8_t> &ids, uint32_t budget_ms) {
  Scanned scanned;
  std::vector<uint16_t> results(ids.size(), 0xBEEF);
  std::size_t done = 0;
  while (done < ids.size() && scanned.ok) {
    uint32_t covered = 0;
    uint32_t garbled = 0;
    uint16_t err = 0xFFFF;
    const auto count = static_cast<uint32_t>(ids.size() - done);
    scanned.ok = KV_Scan(dev, ids.data() + done, count, budget_ms, results.data() + done, &covered,
                         &garbled, &err) != 0 &&
                 err == 0 && covered >= 1 && covered <= count;
    ++scanned.calls;
    scanned.garbled += garbled;
    done += covered;
  }
  for (std::size_t i = 0; i < done; ++i) {
    if (results[i] != KV_ERR_TIMEOUT) scanned.answered[ids[i]] = results[i];
  }
  return scanned;
}

// A collision on the simulated wire may also come from the simulator's own thread, held up
// between two pings on a loaded machine (it times each byte from when it reads it): a scan
// whose pings met an answer runs again, on a clean slate. One that spaces its pings too
// tightly collides every time.
constexpr int kAttempts = 5;

Scanned scan_on(vsb::VirtualServoBus &bus, KV_HANDLE dev, const std::vector<uint8_t> &ids,
                uint32_t budget_ms) {
  for (int attempt = 1;; ++attempt) {
    bus.clear_received();
    const std::size_t before = bus.collisions();
    Scanned scanned = scan(dev, ids, budget_ms);
    scanned.collisions = bus.collisions() - before;
    if (scanned.collisions == 0 || attempt == kAttempts) return scanned;
  }
}

struct ScanCase {
  std::string name;
  vsb::Adapter adapter;
  std::chrono::microseconds answer_delay{};
};

void PrintTo(const ScanCase &c, std::ostream *out) { *out << c.name; }

class Scans : public ServoBusTest, public testing::WithParamInterface<ScanCase> {
 protected:
  Scans() : ServoBusTest(behind(GetParam().adapter)) {}
  void SetUp() override {
    ServoBusTest::SetUp();
    KV_SetTimeOutOffset(dev, kScanPatienceMs);
    for (uint8_t id = 1; id <= 5; ++id) bus.poke_byte(id, reg::kReturnDelay, kReturnDelays[id - 1]);
    bus.poke_byte(2, kPresentVoltage, 40);    // 4.0 V: below the minimum
    bus.poke_byte(4, kTemperatureLimit, 30);  // below the 35 degrees present
    bus.set_answer_delay(GetParam().answer_delay);
  }
};

TEST_P(Scans, FindEveryServoWithItsErrorByteAndNoOther) {
  const Scanned scanned = scan_on(bus, dev, ids_up_to(40), 1000);
  ASSERT_TRUE(scanned.ok);
  EXPECT_EQ(scanned.collisions, 0u);
  EXPECT_EQ(scanned.calls, 1);
  EXPECT_EQ(scanned.answered, kServos);
  EXPECT_EQ(scanned.garbled, 0u);
  // Each id was pinged once.
  EXPECT_EQ(bus.received().size(), 41u);
}

TEST_P(Scans, InPiecesAsInOneCall) {
  const Scanned scanned = scan_on(bus, dev, ids_up_to(9), 2);
  ASSERT_TRUE(scanned.ok);
  EXPECT_EQ(scanned.collisions, 0u);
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
  ASSERT_TRUE(scan_on(bus, dev, ids_up_to(9), 1000).ok);
  uint16_t position = 0;
  uint16_t err = 0xFFFF;
  for (uint8_t id = 1; id <= 5; ++id) {
    EXPECT_TRUE(KV_ReadWordData(dev, id, reg::kPresentPosition, &position, &err)) << int{id};
    EXPECT_EQ(position, 1000 + 500 * (id - 1));
  }
  EXPECT_FALSE(KV_Ping(dev, 9, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Scans,
    testing::Values(ScanCase{"Direct", {}},
                    ScanCase{"LatencyTimer16ms", {.latency = 16ms}},
                    ScanCase{"Echo", {.echo = true}},
                    ScanCase{"EchoAndLatencyTimer16ms", {.latency = 16ms, .echo = true}},
                    ScanCase{"Wire", {.wire = true}},
                    ScanCase{"WireEchoAndLatencyTimer16ms",
                             {.latency = 16ms, .echo = true, .wire = true}},
                    // Every answer 5 ms late: after the pings of several other ids.
                    ScanCase{"AnswersLate", {}, 5ms},
                    ScanCase{"AnswersLateBehindALatencyTimer", {.latency = 16ms}, 5ms}),
    [](const testing::TestParamInfo<ScanCase> &test) { return test.param.name; });

}  // namespace
