// Why a read of a servo failed, in words, with the servo asked again where no answer came:
// whether it answers at all, and whether it answers reads (its status return level).
#pragma once

#include <cstdint>
#include <string>

#include "problem.h"
#include "servo_port.h"

namespace servo_bus {

// "read of 2 bytes from register 30"
std::string read_words(std::uint8_t first, std::uint8_t count);

// "servo 3: read of 50 bytes from register 0: time-out: no answer", and where the servo
// answers but did not answer the read: at status return level 0 (it answers pings only,
// with the write that makes it answer reads), or that its answer came late.
Problem read_failure(ServoPort &port, std::uint8_t id, std::uint8_t first, std::uint8_t count,
                     const Outcome &outcome);

}  // namespace servo_bus
