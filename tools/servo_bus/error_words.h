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

// What to do about the most telling bit of the word; "" when there is nothing to suggest.
std::string next_step(std::uint16_t word);

// What to look at for alarm bits that servo `id` reports while it answers ("let it cool:
// servo-bus read 5 present_temperature temperature_limit"), one step per bit.
std::vector<std::string> alarm_steps(std::uint8_t id, std::uint8_t bits);

}  // namespace servo_bus
