// What the scan tests share: a handle on five servos of every return delay, two with alarms,
// behind each adapter of the table, and a scan of a list of ids in calls of a budget each.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "servo_bus_fixture.h"

namespace scan_testing {

using namespace std::chrono_literals;

inline constexpr uint16_t kPresentVoltage = 42;
inline constexpr uint16_t kTemperatureLimit = 11;
// Less patience than the other tests give: every call waits for it once.
inline constexpr uint32_t kScanPatienceMs = 20;

// Servo 2 has a voltage alarm (its status is byte for byte a PING), servo 4 is overheating.
inline const std::map<uint8_t, uint16_t> kServos = {
    {1, 0}, {2, KV_STATUS_INPUT_VOLTAGE}, {3, 0}, {4, KV_STATUS_OVERHEATING}, {5, 0}};
// The servos' return delays, in 2 us: from none to the longest.
inline constexpr std::array<uint8_t, 5> kReturnDelays{0, 60, 127, 200, 254};

inline std::vector<uint8_t> ids_up_to(uint8_t last) {
  std::vector<uint8_t> ids;
  for (unsigned id = 0; id <= last; ++id) ids.push_back(static_cast<uint8_t>(id));
  return ids;
}

struct Scanned {
  std::map<uint8_t, uint16_t> answered;  // id, the error byte of its answer
  std::vector<uint8_t> doubtful;         // KV_ERR_TIMEOUT | KV_ERR_CORRUPT
  KV_SCAN_REPORT report{};               // summed over the calls
  int calls = 0;
  bool ok = true;
};

// Scans `ids` in calls of `budget_ms` each, until all are covered.
inline Scanned scan(KV_HANDLE dev, const std::vector<uint8_t> &ids, uint32_t budget_ms) {
  Scanned scanned;
  std::vector<uint16_t> results(ids.size(), 0xBEEF);
  std::size_t done = 0;
  while (done < ids.size() && scanned.ok) {
    KV_SCAN_REPORT report{};
    uint16_t err = 0xFFFF;
    const auto count = static_cast<uint32_t>(ids.size() - done);
    scanned.ok = KV_ScanWithReport(dev, ids.data() + done, count, budget_ms, results.data() + done,
                                   &report, &err) != 0 &&
                 err == 0 && report.covered >= 1 && report.covered <= count;
    ++scanned.calls;
    scanned.report.covered += report.covered;
    scanned.report.garbled += report.garbled;
    scanned.report.repeated += report.repeated;
    scanned.report.answered_again += report.answered_again;
    scanned.report.doubtful += report.doubtful;
    scanned.report.late_answers += report.late_answers;
    done += report.covered;
  }
  for (std::size_t i = 0; i < done; ++i) {
    if (results[i] == (KV_ERR_TIMEOUT | KV_ERR_CORRUPT)) {
      scanned.doubtful.push_back(ids[i]);
    } else if (results[i] != KV_ERR_TIMEOUT) {
      scanned.answered[ids[i]] = results[i];
    }
  }
  return scanned;
}

// The pings that reached the servos (none that met an answer on the wire).
inline std::size_t pings_heard(const vsb::VirtualServoBus &bus) {
  const auto packets = bus.received();
  return static_cast<std::size_t>(std::count_if(
      packets.begin(), packets.end(),
      [](const vsb::ReceivedPacket &packet) { return packet.instruction == KV_INSTRUCTION_PING; }));
}

struct ScanCase {
  std::string name;
  vsb::Adapter adapter;
  std::chrono::microseconds answer_delay{};
};

inline void PrintTo(const ScanCase &c, std::ostream *out) { *out << c.name; }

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

// The adapters every scan test runs behind.
inline std::vector<ScanCase> scan_cases() {
  return {ScanCase{"Direct", {}}, ScanCase{"LatencyTimer16ms", {.latency = 16ms}},
          ScanCase{"Echo", {.echo = true}},
          ScanCase{"EchoAndLatencyTimer16ms", {.latency = 16ms, .echo = true}},
          ScanCase{"Wire", {.wire = true}},
          ScanCase{"WireEchoAndLatencyTimer16ms", {.latency = 16ms, .echo = true, .wire = true}},
          // A write goes out in the next USB frame: pings that were a frame apart
          // may go out back to back.
          ScanCase{"WireUsbFrames", {.wire = true, .usb_frames = true}},
          ScanCase{"WireUsbFramesEcho", {.echo = true, .wire = true, .usb_frames = true}},
          ScanCase{"WireUsbFramesLatencyTimer16ms",
                   {.latency = 16ms, .wire = true, .usb_frames = true}},
          ScanCase{"WireUsbFramesEchoAndLatencyTimer16ms",
                   {.latency = 16ms, .echo = true, .wire = true, .usb_frames = true}},
          // Every answer 5 ms late: after the pings of several other ids.
          ScanCase{"AnswersLate", {}, 5ms},
          ScanCase{"AnswersLateBehindALatencyTimer", {.latency = 16ms}, 5ms}};
}

inline std::string case_name(const testing::TestParamInfo<ScanCase> &test) {
  return test.param.name;
}

}  // namespace scan_testing
