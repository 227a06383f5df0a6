// Register values as table rows: address, name, access, value, unit, meaning.
#pragma once

#include <cstdint>
#include <span>

#include "registers.h"
#include "report.h"

namespace servo_bus {

// The value of `reg` in `bytes`, which were read from address `first` on.
std::uint16_t value_in(const servo_registers::Register &reg, std::uint8_t first,
                       std::span<const std::uint8_t> bytes);

std::vector<Cell> register_row(const servo_registers::Register &reg, std::uint16_t value);
// The same row as one JSON object.
Json register_json(const servo_registers::Register &reg, std::uint16_t value);

// One row per register lying wholly in `bytes` (read from `first` on) and, with
// `with_loose_bytes`, one per other byte: a spare byte or part of a register cut off.
Table register_table(std::uint8_t first, std::span<const std::uint8_t> bytes,
                     bool with_loose_bytes);

}  // namespace servo_bus
