// What a write of one register of one servo did, in words: the line said when it was done,
// or the problem, and the facts the JSON document gets. For write, torque and restore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "problem.h"
#include "registers.h"
#include "servo_port.h"
#include "table.h"

namespace servo_bus {

struct WriteVerdict {
  bool done;
  std::string said;  // when done: "servo 3: led = 1 (on), confirmed by reading it back (...)"
  Problem problem;   // when not
  Json facts;        // status_return_level, confirmed_by, read_back, error_word
  // The word of the servo's status, where it answered the write: its alarm bits.
  std::optional<std::uint16_t> status;
};

// Writes `value` to `reg` of servo `id` (not the broadcast id), judged by its status return
// level (deliver_write), and says what it did.
WriteVerdict write_judged(ServoPort &port, std::uint8_t id, const servo_registers::Register &reg,
                          std::uint16_t value);

}  // namespace servo_bus
