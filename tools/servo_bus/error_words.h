// The library's error word in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace servo_bus {

// The status error bits a servo reports, named: {"overheating", "overload"}.
std::vector<std::string> status_bits(std::uint8_t bits);
// The same in one text: "overheating, overload"; "none" for 0.
std::string status_bit_names(std::uint8_t bits);

// Every bit of the word named, most telling first: "link down", "time-out: no answer",
// "servo error: overload"; "" for 0.
std::string error_words(std::uint16_t word);

}  // namespace servo_bus
