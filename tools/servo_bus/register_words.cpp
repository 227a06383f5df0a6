#include "register_words.h"

#include <fmt/format.h>

#include "baud_rates.h"
#include "error_words.h"
#include "status_return_level.h"

namespace servo_bus {

namespace {

using servo_registers::Reading;

constexpr double kDegreesPerCount = 360.0 / 4096;
constexpr double kRpmPerUnit = 0.114;
constexpr std::uint16_t kDirectionBit = 0x400;  // set: towards lower positions

// Speed and load: ten bits of magnitude, bit 10 the direction (shown as a minus).
double signed_magnitude(std::uint16_t value) {
  const double magnitude = value & (kDirectionBit - 1);
  return (value & kDirectionBit) != 0 ? -magnitude : magnitude;
}

}  // namespace

std::string_view unit_of(const servo_registers::Register &reg) {
  switch (reg.reading) {
    case Reading::kDelay:
      return "2 us";
    case Reading::kPosition:
      return "0.088°";
    case Reading::kGoalSpeed:
    case Reading::kSpeed:
      return "0.114 rpm";
    case Reading::kLoad:
      return "0.1 %";
    case Reading::kTorque:
      return "1/1023";
    case Reading::kVoltage:
      return "0.1 V";
    case Reading::kTemperature:
      return "1 °C";
    default:
      return "";
  }
}

std::string meaning_of(const servo_registers::Register &reg, std::uint16_t value) {
  switch (reg.reading) {
    case Reading::kNumber:
      return "";
    case Reading::kBaud:
      return fmt::format("{} baud", servo_registers::baud_rate(static_cast<std::uint8_t>(value)));
    case Reading::kDelay:
      return fmt::format("{} us", 2 * value);
    case Reading::kPosition:
      return fmt::format("{:.1f}°", value * kDegreesPerCount);
    case Reading::kGoalSpeed:
      return value == 0 ? "as fast as it goes" : fmt::format("{:.1f} rpm", value * kRpmPerUnit);
    case Reading::kSpeed:
      return fmt::format("{:.1f} rpm", signed_magnitude(value) * kRpmPerUnit);
    case Reading::kLoad:
      return fmt::format("{:.1f} %", signed_magnitude(value) / 10);
    case Reading::kTorque:
      return fmt::format("{:.1f} % of the maximum", value * 100.0 / 1023);
    case Reading::kVoltage:
      return fmt::format("{:.1f} V", value / 10.0);
    case Reading::kTemperature:
      return fmt::format("{} °C", value);
    case Reading::kOnOff:
      return value == 0 ? "off" : value == 1 ? "on" : fmt::format("{}?", value);
    case Reading::kYesNo:
      return value == 0 ? "no" : value == 1 ? "yes" : fmt::format("{}?", value);
    case Reading::kAnswerLevel:
      return value <= kAnswersEverything
                 ? std::string(level_reading(static_cast<std::uint8_t>(value)))
                 : fmt::format("{}?", value);
    case Reading::kErrorBits:
      return status_bit_names(static_cast<std::uint8_t>(value));
  }
  return fmt::format("{}", value);
}

}  // namespace servo_bus
