// What one instruction packet does to the servos on the bus and which status packet, if
// any, comes back. No I/O here.
#pragma once

#include <cstdint>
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
// advanced to `now`), and returns the answers the addressed servos give under their status
// return levels: one, or one from each servo given that id. Their clocks never run in step,
// so each after the first starts a bit's time after the one before. Broadcasts and requests
// to ids not on the bus, or not heard, get none.
std::vector<Answer> carry_out(std::vector<Servo> &servos, const kaveno::protocol::Packet &request,
                              std::uint32_t baud, Clock::time_point now);

// The answers to a packet that failed its checksum, as the servos `id` would give them.
std::vector<Answer> checksum_failure(const std::vector<Servo> &servos, std::uint8_t id,
                                     std::uint8_t instruction, std::uint32_t baud);

}  // namespace vsb
