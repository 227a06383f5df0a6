// Finding servos: every id asked at every baud rate asked.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "progress.h"
#include "report.h"
#include "requests.h"
#include "servo_port.h"

namespace servo_bus {

struct FoundServo {
  std::uint8_t id;
  std::uint32_t baud;
  Identity identity;
};

struct RateScanned {
  std::uint32_t baud;
  double seconds;
  bool refused;  // the port would not take this rate
};

struct ScanOutcome {
  std::vector<FoundServo> found;
  std::vector<RateScanned> rates;
  std::size_t garbled = 0;             // answers that were corrupt
  std::optional<std::uint16_t> ended;  // the word of a bus failure that ended the scan
  bool interrupted = false;            // by a stop signal
  double seconds = 0;
};

// Leaves the port at the last rate scanned.
ScanOutcome scan(ServoPort &port, const Scan &request, Progress &progress);

// Rows of id, baud, model, firmware and error bits.
Table found_servos_table(const std::vector<FoundServo> &found);

}  // namespace servo_bus
