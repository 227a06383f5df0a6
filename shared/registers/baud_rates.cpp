/*
 * Matches line speeds to values of register 4, counting two rates as equal when they differ by at
 * most 3 % of the servo's rate.
 */
#include "baud_rates.h"

#include <cstdlib>

namespace servo_registers {

bool within_tolerance(std::uint32_t line_rate, std::uint32_t servo_rate) {
  const auto difference = std::llabs(static_cast<long long>(line_rate) - servo_rate);
  // Whole-number form of the 3 % test, in 64 bits so that the products cannot overflow.
  return difference * 100 <= 3LL * servo_rate;
}

std::optional<std::uint8_t> baud_register_value(std::uint32_t rate) {
  if (rate == 0) return std::nullopt;
  // n + 1 = 2000000 / rate, rounded to the nearest whole number.
  const std::uint64_t divisor = (std::uint64_t{kFastestRate} + rate / 2) / rate;
  if (divisor < 1 || divisor > 255) return std::nullopt;
  const auto value = static_cast<std::uint8_t>(divisor - 1);
  // The nearest value may still be too far off: 1500000 rounds to divisor 1, whose 2000000 baud is
  // 25 % away. 57600 gives divisor 35 and 57142 baud, which passes.
  if (!within_tolerance(rate, baud_rate(value))) return std::nullopt;
  return value;
}

std::vector<std::uint32_t> distinct_rates() {
  std::vector<std::uint32_t> rates;
  for (unsigned value = 0; value <= 254; ++value) {
    const std::uint32_t rate = baud_rate(static_cast<std::uint8_t>(value));
    // The rates fall as the value grows: the last one kept is the nearest.
    if (rates.empty() || !within_tolerance(rates.back(), rate)) rates.push_back(rate);
  }
  return rates;
}

// Of several fitting values the lowest, so the fastest rate, is returned.
std::optional<std::uint8_t> register_value_taking_both(std::uint32_t a, std::uint32_t b) {
  for (unsigned value = 0; value <= 254; ++value) {
    const std::uint32_t servo_rate = baud_rate(static_cast<std::uint8_t>(value));
    if (within_tolerance(a, servo_rate) && within_tolerance(b, servo_rate)) {
      return static_cast<std::uint8_t>(value);
    }
  }
  return std::nullopt;
}

}  // namespace servo_registers
