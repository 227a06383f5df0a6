// What a register's value means, in words and units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "registers.h"

namespace servo_bus {

// What one count of the register is worth ("2 us", "0.1 V"); "" for codes and plain numbers.
std::string_view unit_of(const servo_registers::Register &reg);

// The value read in words: "1000000 baud", "500 us", "12.0 V", "on", "overheating, overload";
// "" for a plain number.
std::string meaning_of(const servo_registers::Register &reg, std::uint16_t value);

}  // namespace servo_bus
