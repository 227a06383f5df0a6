// The file of save and restore: one servo's EEPROM registers as JSON, those that restore
// writes (every writable one but the id and the baud rate, which set-id and set-baud change),
// with the servo's id, rate, model and firmware and the time it was saved:
//   {"saved_by": "servo-bus 1.2.0", "time": "...", "id": 3, "baud": 1000000, "model": 29,
//    "firmware": 36, "registers": {"return_delay": 250, "cw_angle_limit": 0, ...}}
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "requests.h"
#include "table.h"

namespace servo_bus {

// The registers a file holds, in address order.
std::vector<const Register *> saved_registers();

// The file of servo `id`, read at `baud`: `table` holds its EEPROM's bytes from address 0 on.
Json eeprom_document(std::uint8_t id, std::uint32_t baud, std::span<const std::uint8_t> table);

// What a file (its text, from `path`) asks of servo `id`: each register checked as write
// checks it, refused in words naming the file (CLI::ValidationError) where it is wrong.
struct EepromFile {
  std::optional<std::uint16_t> model;  // of the servo it was saved from
  std::vector<Write> writes;           // in address order, the status return level last
};
EepromFile eeprom_file(std::uint8_t id, const std::string &path, const std::string &text);

}  // namespace servo_bus
