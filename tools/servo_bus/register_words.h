// What a register's value means, in words and units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "registers.h"

namespace servo_bus {

// What one count of the register is worth ("2 us", "0.1 V"); "" for codes and plain numbers.
std::string_view unit_of(const servo_registers::Register &reg);

// The value read in words: "1000000 baud", "500 us", "12.0 V", "on", "overheating, overload";
// "" for a plain number.
std::string meaning_of(const servo_registers::Register &reg, std::uint16_t value);

// A write as said: "goal_position = 2047 (179.9°)", "p_gain = 50".
std::string assignment(const servo_registers::Register &reg, std::uint16_t value);

// A register whose value is an amount of a unit: the unit ("rpm", "°", "V"), else "".
std::string_view amount_unit(const servo_registers::Register &reg);
// The value as that amount, signed, rounded as meaning_of shows it (-11.4 for 1124 of a present
// speed); nothing for a register without a unit, and for a value that is none (a moving speed
// of 0: as fast as it goes).
std::optional<double> amount_of(const servo_registers::Register &reg, std::uint16_t value);

}  // namespace servo_bus
