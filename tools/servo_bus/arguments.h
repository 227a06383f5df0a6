// The command line's values, checked and converted before anything is sent. Each returns
// the value, or refuses the command line (CLI::ValidationError: status 2) saying in words
// what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registers.h"
#include "requests.h"

namespace servo_bus {

// Refuses the command line: `problem` is said, and the status is 2.
[[noreturn]] void refuse(const std::string &problem);

// The names of the control table's registers, in address order.
std::vector<std::string> register_names();

// An id 0..253, or also 254 (every servo) where `broadcast` allows it.
std::uint8_t id_argument(std::string_view text, bool broadcast);
// "1-5", "1,3,7-9": ids 0..253, each once.
std::vector<std::uint8_t> ids_argument(std::string_view text);
// A rate some value of register 4 gives, within the servos' 3 % tolerance.
std::uint32_t rate_argument(std::string_view text);
// "all" (the usual rates) or "every" (every rate register 4 holds) alone, or rates of which no
// two reach the same servos.
std::vector<std::uint32_t> rates_argument(const std::vector<std::string> &texts);
// A register's name in any case, or an address 0..49 of the control table.
std::uint8_t address_argument(std::string_view text);
// A register by name or by its first address.
const Register &register_argument(std::string_view text);

// What `read` reads: REG [COUNT], or several registers (read in one block where they lie
// side by side).
Read read_argument(std::vector<std::uint8_t> ids, const std::vector<std::string> &texts);
// The register a write may go to, and a value in its range.
Write write_argument(std::uint8_t id, std::string_view reg_text, std::string_view value_text);

}  // namespace servo_bus
