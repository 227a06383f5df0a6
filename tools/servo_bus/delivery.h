// What a write did, judged by the servo's status return level (register 16): at level 2
// by its status, at level 1 by reading the register back, at level 0 not at all (the servo
// answers pings only). When an awaited status does not come, the level is found again and
// judges instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registers.h"
#include "servo_port.h"

namespace servo_bus {

struct Delivery {
  enum How {
    kAnswered,     // the servo's status says it was done
    kReadBack,     // it reads back as written
    kUnconfirmed,  // sent; the servo answers pings only
    kNotTaken,     // it reads back otherwise
    kNotSent,      // the servo answered nothing before: nothing was written
    kFailed,       // refused, or the servo or the bus did not answer
  } how;
  Outcome outcome;     // of the write, or of the call that failed
  std::uint8_t level;  // the status return level that judged it
  std::optional<std::uint16_t> read_back;
};

// Writes `value` to `reg` of servo `id` (not the broadcast id) and finds out what it did.
Delivery deliver_write(ServoPort &port, std::uint8_t id, const servo_registers::Register &reg,
                       std::uint16_t value);

// Why servo `id` did not take a write of `value` to `reg`, when its EEPROM lock is the reason
// (a register of the EEPROM, or 0 to the lock itself): "its EEPROM is locked (lock = 1); only
// a power cycle unlocks it". Reads the lock register.
std::optional<std::string> locked_eeprom(ServoPort &port, std::uint8_t id,
                                         const servo_registers::Register &reg, std::uint16_t value);

}  // namespace servo_bus
