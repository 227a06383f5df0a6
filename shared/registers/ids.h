// Servo ids on the bus and lists of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kaveno_x32.h"

namespace servo_registers {

inline constexpr std::uint8_t kMaxId = KV_MAX_ID;

// Plain decimal of at most `digits` digits, no sign, at most `max`.
std::optional<unsigned> parse_decimal(std::string_view text, std::size_t digits, unsigned max);

// "1-5", "1,3,5" and mixtures such as "1-3,7", in the order given; ids 0 to 253 (decimal, at
// most three digits), each once. Sets `problem` and returns nothing for a bad list.
std::optional<std::vector<std::uint8_t>> parse_ids(std::string_view list, std::string &problem);

}  // namespace servo_registers
