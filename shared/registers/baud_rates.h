// The baud rates a servo runs at: register 4 holds n for 2000000 / (n + 1) baud.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace servo_registers {

inline constexpr std::uint32_t kFastestRate = 2000000;             // register 4 = 0
inline constexpr std::uint32_t kSlowestRate = kFastestRate / 255;  // register 4 = 254

// The rates a scan of every rate tries, in this order: the usual ones, then the fastest.
inline constexpr std::uint32_t kScanRates[] = {1000000, 500000, 400000, 250000, 200000,
                                               117647,  57600,  19200,  9600,   kFastestRate};

// Every rate register 4 can hold, from the fastest, where rates within 3 % of one another
// count once: a servo at any value hears the line at one of them (`--baud every`).
std::vector<std::uint32_t> distinct_rates();

// The rate of register 4 holding `value`, in whole baud (rounded down).
constexpr std::uint32_t baud_rate(std::uint8_t value) { return kFastestRate / (value + 1u); }

// A servo takes a line whose speed is at most 3 % off its own.
bool within_tolerance(std::uint32_t line_rate, std::uint32_t servo_rate);

// The value of register 4 that comes closest to `rate`, when that is within the tolerance.
std::optional<std::uint8_t> baud_register_value(std::uint32_t rate);

// A value of register 4 at which a servo takes both line rates, when there is one: the same
// servos answer at both.
std::optional<std::uint8_t> register_value_taking_both(std::uint32_t a, std::uint32_t b);

}  // namespace servo_registers
