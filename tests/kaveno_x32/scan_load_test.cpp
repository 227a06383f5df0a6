// KV_ScanWithReport and KV_ReadEach with every core busy, behind every adapter, also behind
// USB frames on the half-duplex wire, where pings meet answers: many rounds, each asserted.
// Each test runs alone, so that every core is busy with its load and not more; the handle is as
// patient as in the other tests, since the simulated servos are held up with the machine.
#include "busy_cores.h"
#include "scan_fixture.h"

namespace {

using namespace scan_testing;

// Scans of each case, each asserted: enough that pings meet answers in some of them.
constexpr int kScans = 10;
constexpr std::size_t kAbsent = 35;

// Servos 1 to 5, then 35 absent ids, another 35 each scan: a scan need not wait until the
// answers of the absent ids of the one before could no longer come.
std::vector<uint8_t> ids_of_scan(int scan) {
  std::vector<uint8_t> ids{1, 2, 3, 4, 5};
  const std::size_t first = 6 + kAbsent * static_cast<std::size_t>(scan % 7);
  for (std::size_t id = first; id < first + kAbsent; ++id) ids.push_back(static_cast<uint8_t>(id));
  return ids;
}

// A scan that met a collision finds out and pings again; one that met none reports nothing
// garbled and pings each id once.
TEST_P(Scans, FindEveryServoWithItsErrorByteAndNoOtherEveryTime) {
  const BusyCores load;
  KV_SetTimeOutOffset(dev, kPatienceMs);
  for (int i = 0; i < kScans; ++i) {
    bus.clear_received();
    const std::size_t collisions_before = bus.collisions();
    const std::vector<uint8_t> ids = ids_of_scan(i);
    const Scanned scanned = scan(dev, ids, 1000);
    const std::size_t collisions = bus.collisions() - collisions_before;
    ASSERT_TRUE(scanned.ok) << "scan " << i;
    EXPECT_EQ(scanned.calls, 1) << "scan " << i;
    EXPECT_EQ(scanned.answered, kServos) << "scan " << i;
    EXPECT_EQ(scanned.report.doubtful, 0u) << "scan " << i;
    EXPECT_TRUE(scanned.doubtful.empty()) << "scan " << i;
    // A ping that met an answer never reached the servos.
    EXPECT_LE(pings_heard(bus), ids.size() + scanned.report.repeated) << "scan " << i;
    if (collisions > 0) {
      // A collision was pinged again, where garbled bytes came or where a ping went out
      // before the answer ahead of it came (that answer may come whole, the ping lost: then
      // nothing is garbled), and every servo was found above.
      EXPECT_GT(scanned.report.repeated, 0u) << "scan " << i;
    } else {
      EXPECT_EQ(scanned.report.garbled, 0u) << "scan " << i;
      EXPECT_EQ(pings_heard(bus), ids.size() + scanned.report.repeated) << "scan " << i;
    }
  }
}

// The model number (registers 0-1) and firmware version (register 2) of each servo, read as a
// scan pings: the reads back to back, their answers matched by id.
TEST_P(Scans, ReadEachServoAtThePaceOfTheWire) {
  bus.poke_byte(3, reg::kStatusReturnLevel, 0);  // answers pings only
  const BusyCores load;
  KV_SetTimeOutOffset(dev, kPatienceMs);
  for (uint8_t absent = 9; absent < 12; ++absent) {
    const std::vector<uint8_t> ids{5, 1, absent, 3, 2, 4};
    std::vector<uint8_t> data(ids.size() * 3, 0xEE);
    std::vector<uint16_t> results(ids.size(), 0xBEEF);
    KV_SCAN_REPORT report{};
    uint16_t err = 0xFFFF;
    ASSERT_TRUE(KV_ReadEach(dev, ids.data(), static_cast<uint32_t>(ids.size()), 0, 3, 1000,
                            data.data(), results.data(), &report, &err))
        << "absent " << int{absent};
    EXPECT_EQ(err, 0);
    EXPECT_EQ(report.covered, ids.size());
    EXPECT_EQ(report.doubtful, 0u);
    EXPECT_EQ(results, (std::vector<uint16_t>{0, 0, KV_ERR_TIMEOUT, KV_ERR_TIMEOUT,
                                              KV_STATUS_INPUT_VOLTAGE, KV_STATUS_OVERHEATING}))
        << "absent " << int{absent};
    const std::vector<uint8_t> identity{29, 0, 0x24};
    const std::vector<uint8_t> none{0, 0, 0};
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const std::vector<uint8_t> read(data.begin() + 3 * k, data.begin() + 3 * k + 3);
      EXPECT_EQ(read, (results[k] & KV_ERR_TIMEOUT) != 0 ? none : identity) << int{ids[k]};
    }
  }
  // A read the servos refuse: past the end of the table.
  std::array<uint8_t, 4> data{};
  std::array<uint16_t, 2> results{};
  KV_SCAN_REPORT report{};
  const std::array<uint8_t, 2> two{1, 2};
  ASSERT_TRUE(
      KV_ReadEach(dev, two.data(), 2, 49, 2, 1000, data.data(), results.data(), &report, nullptr));
  EXPECT_EQ(results,
            (std::array<uint16_t, 2>{KV_STATUS_RANGE, KV_STATUS_RANGE | KV_STATUS_INPUT_VOLTAGE}));
  EXPECT_EQ(data, (std::array<uint8_t, 4>{}));
}

INSTANTIATE_TEST_SUITE_P(Table, Scans, testing::ValuesIn(scan_cases()), case_name);

}  // namespace
