// Register values as table rows: address, name, access, value, unit, meaning.
#pragma once

#include <cstdint>
#include <span>

#include "registers.h"
#include "table.h"

namespace servo_bus {

std::vector<Cell> register_row(const servo_registers::Register &reg, std::uint16_t value);
// The same row as one JSON object.
Json register_json(const servo_registers::Register &reg, std::uint16_t value);

// One row per register lying wholly in `bytes` (read from `first` on) and, with
// `with_loose_bytes`, one per other byte: a spare byte or part of a register cut off.
Table register_table(std::uint8_t first, std::span<const std::uint8_t> bytes,
                     bool with_loose_bytes);
// One row for each of `registers`, in that order, from `table`: the control table's bytes
// from address 0 on.
Table register_table(const std::vector<const servo_registers::Register *> &registers,
                     std::span<const std::uint8_t> table);

// Every register of the control table: address, size, access, range, unit, what it is.
Table control_table_listing();

}  // namespace servo_bus
