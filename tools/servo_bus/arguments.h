// The command line's values, checked and converted before anything is sent. Each returns
// the value, or nothing with `problem` saying in words what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace servo_bus {

// The rates `scan --baud all` tries: the usual ones, then the fastest register 4 gives.
inline constexpr std::uint32_t kAllRates[] = {1000000, 500000, 400000, 250000, 200000,
                                              117647,  57600,  19200,  9600,   2000000};

// Decimal, or hexadecimal after 0x; no sign, no spaces.
std::optional<std::uint32_t> parse_number(std::string_view text);

// An id 0..253, or also 254 (every servo) where `broadcast` allows it.
std::optional<std::uint8_t> parse_id(std::string_view text, bool broadcast, std::string &problem);
// A rate some value of register 4 gives, within the servos' 3 % tolerance.
std::optional<std::uint32_t> parse_rate(std::string_view text, std::string &problem);
// "all" alone, or rates.
std::optional<std::vector<std::uint32_t>> parse_rates(const std::vector<std::string> &texts,
                                                      std::string &problem);
// A register's name, or an address 0..49 of the control table.
std::optional<std::uint8_t> parse_address(std::string_view text, std::string &problem);

}  // namespace servo_bus
