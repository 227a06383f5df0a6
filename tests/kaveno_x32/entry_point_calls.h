// Every entry point that leaves an error word, each called with valid arguments on the
// handle given: for tests that every call meets a broken link or a null handle the same way.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kaveno_x32.h"

// Pairs a printable name with a callable that needs only a handle and an error word, so one loop
// can put very different entry points through the same check. calls_with_handle builds the list,
// with the remaining arguments fixed inside each lambda. A test runs each entry on its handle,
// compares the return value and the word, and uses the name to say which call failed.
struct Call {
  std::string name;
  std::function<int32_t(KV_HANDLE, uint16_t *)> run;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
inline void PrintTo(const Call &c, std::ostream *out) { *out << c.name; }

// The panel's sync block (five servos, goal positions) and a sync read of two servos.
inline constexpr std::array<uint8_t, 17> kSyncBlock{30, 2, 1, 0, 4, 2, 0, 4, 3,
                                                    0,  4, 4, 0, 4, 5, 0, 4};
// Starting register 36, two bytes per servo, then the ids 1 and 2. The answer is 2 * 2 = 4 bytes,
// the size passed with it below.
inline constexpr std::array<uint8_t, 4> kSyncRead{36, 2, 1, 2};

inline std::vector<Call> calls_with_handle() {
  // Static, because the lambdas capture nothing and run after this function has returned, when
  // ordinary locals would be gone. All lists share these buffers and later calls overwrite earlier
  // results, so they serve as places to write and not as values to check.
  static uint8_t byte_value;
  static uint16_t word;
  static uint8_t firmware;
  static std::array<uint8_t, 8> data;
  static uint32_t count;
  static std::array<uint8_t, 2> scan_ids{1, 2};
  static std::array<uint16_t, 2> scan_results;
  static KV_SCAN_REPORT report;
  return {
      {"TxPacket", [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 1, 1, nullptr, 0, e); }},
      {"RxPacket",
       [](KV_HANDLE d, uint16_t *e) { return KV_RxPacket(d, data.data(), 8, &count, e); }},
      {"ReadByteData",
       [](KV_HANDLE d, uint16_t *e) { return KV_ReadByteData(d, 1, 25, &byte_value, e); }},
      {"WriteByteData", [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 1, 25, 1, e); }},
      {"ReadWordData",
       [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 1, 36, &word, e); }},
      {"WriteWordData", [](KV_HANDLE d, uint16_t *e) { return KV_WriteWordData(d, 1, 30, 9, e); }},
      {"ReadBlockData",
       [](KV_HANDLE d, uint16_t *e) { return KV_ReadBlockData(d, 1, 30, data.data(), 4, e); }},
      {"WriteBlockData",
       [](KV_HANDLE d, uint16_t *e) { return KV_WriteBlockData(d, 1, 30, data.data(), 2, e); }},
      {"Ping", [](KV_HANDLE d, uint16_t *e) { return KV_Ping(d, 1, e); }},
      {"Ping2", [](KV_HANDLE d, uint16_t *e) { return KV_Ping2(d, 1, &word, &firmware, e); }},
      {"ReadSyncData",
       [](KV_HANDLE d, uint16_t *e) {
         return KV_ReadSyncData(d, kSyncRead.data(), 4, data.data(), 4, e);
       }},
      {"WriteSyncData",
       [](KV_HANDLE d, uint16_t *e) { return KV_WriteSyncData(d, kSyncBlock.data(), 17, e); }},
      {"BroadcastWrite",
       [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 254, 24, 0, e); }},
      {"Reset", [](KV_HANDLE d, uint16_t *e) { return KV_Reset(d, 1, e); }},
      {"Scan",
       [](KV_HANDLE d, uint16_t *e) {
         return KV_Scan(d, scan_ids.data(), 2, 50, scan_results.data(), &count, nullptr, e);
       }},
      {"ScanWithReport",
       [](KV_HANDLE d, uint16_t *e) {
         return KV_ScanWithReport(d, scan_ids.data(), 2, 50, scan_results.data(), &report, e);
       }},
      {"ReadEach",
       [](KV_HANDLE d, uint16_t *e) {
         // Two servos at three bytes each fill 6 of the 8 bytes in data.
         return KV_ReadEach(d, scan_ids.data(), 2, 0, 3, 50, data.data(), scan_results.data(),
                            &report, e);
       }},
  };
}
