// What one instruction packet does to the servos on the bus and which status packet, if
// any, comes back. No I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "packet.h"
#include "servo.h"

namespace vsb {

struct Answer {
  std::uint8_t id;
  std::uint8_t error;
  std::vector<std::uint8_t> params;
  Clock::duration return_delay{};  // the servo waits this long before it answers
};

// Carries out `request`, which came at `baud`, on the servos that hear that speed (all
// advanced to `now`), and returns the answer the addressed servo gives under its status
// return level. Broadcasts and requests to ids not on the bus, or not heard, get none.
std::optional<Answer> carry_out(std::vector<Servo> &servos, const kaveno::protocol::Packet &request,
                                std::uint32_t baud, Clock::time_point now);

// The answer to a packet that failed its checksum, as the servo `id` would give it.
std::optional<Answer> checksum_failure(const std::vector<Servo> &servos, std::uint8_t id,
                                       std::uint8_t instruction, std::uint32_t baud);

}  // namespace vsb
