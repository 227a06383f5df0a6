// Finding servos: every id asked at every baud rate asked, one rate after the other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "progress.h"
#include "requests.h"
#include "servo_port.h"
#include "table.h"

namespace servo_bus {

struct FoundServo {
  std::uint8_t id;
  std::uint32_t baud;
  Identity identity;
};

// What the scan of one rate covered and found.
struct RateScan {
  std::uint32_t baud = 0;
  std::size_t ids_scanned = 0;  // of the ids asked, before it stopped
  double seconds = 0;
  bool refused = false;  // the port would not take this rate
  std::vector<FoundServo> found;
  std::size_t garbled = 0;             // stretches of garbled bytes among the answers
  std::size_t repeated_pings = 0;      // where a collision may have cost an answer
  std::size_t answered_again = 0;      // servos that answered only a repeated ping
  std::vector<std::uint8_t> doubtful;  // ids whose answers came only garbled
  std::size_t late_answers = 0;        // to pings given up on: servos not in `found`
  std::optional<std::uint16_t> ended;  // the word of a bus failure that ended it
  bool interrupted = false;            // by a stop signal, or standard output lost
};

// Asks every one of `ids` at the port's rate; stops early at a stop signal or a lost bus. The
// progress counts the servos found at earlier rates too (`found_before`).
RateScan scan_rate(ServoPort &port, std::span<const std::uint8_t> ids, std::size_t found_before,
                   Progress &progress);

// Every rate of the request in turn, until one stops early. Leaves the port at the last
// rate scanned.
std::vector<RateScan> scan(ServoPort &port, const Scan &request, Progress &progress);

// Rows of id, baud, model, firmware and error bits.
Table found_servos_table(const std::vector<FoundServo> &found);

}  // namespace servo_bus
