/*
 * Puts raw register values into units and words, chosen by the register's `reading`. Readings that
 * are amounts are looked up in kAmounts, whose formula, unit and decimals serve both meaning_of
 * (text) and amount_of (a number), so the two agree. Codes such as on/off or error bits go through
 * the switch in meaning_of, and plain numbers come out empty. unit_of has a switch of its own, as
 * it tells what one count is worth, not the unit shown.
 */
#include "register_words.h"

#include <fmt/format.h>

#include <cmath>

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
  // Bits 0 to 9 are the magnitude: 1124 is 1024 + 100, so the mask leaves 100 and the set
  // direction bit makes it -100.
  const double magnitude = value & (kDirectionBit - 1);
  return (value & kDirectionBit) != 0 ? -magnitude : magnitude;
}

// Each amount: its unit, how meaning_of writes it (a space before the unit or none, words
// after it), its decimals and its formula.
struct Amount {
  Reading reading;
  std::string_view unit;
  std::string_view before_unit;
  std::string_view after_unit;
  int decimals;
  double (*of)(std::uint16_t value);
};

// A reading without an entry here counts as no amount: meaning_of then needs a case for it, or
// gives "".
constexpr Amount kAmounts[] = {
    {Reading::kBaud, "baud", " ", "", 0,
     [](std::uint16_t v) {
       return static_cast<double>(servo_registers::baud_rate(static_cast<std::uint8_t>(v)));
     }},
    {Reading::kDelay, "us", " ", "", 0, [](std::uint16_t v) { return 2.0 * v; }},
    {Reading::kPosition, "°", "", "", 1, [](std::uint16_t v) { return v * kDegreesPerCount; }},
    {Reading::kGoalSpeed, "rpm", " ", "", 1, [](std::uint16_t v) { return v * kRpmPerUnit; }},
    {Reading::kSpeed, "rpm", " ", "", 1,
     [](std::uint16_t v) { return signed_magnitude(v) * kRpmPerUnit; }},
    {Reading::kLoad, "%", " ", "", 1, [](std::uint16_t v) { return signed_magnitude(v) / 10; }},
    {Reading::kTorque, "%", " ", " of the maximum", 1,
     [](std::uint16_t v) { return v * 100.0 / 1023; }},
    {Reading::kVoltage, "V", " ", "", 1, [](std::uint16_t v) { return v / 10.0; }},
    {Reading::kTemperature, "°C", " ", "", 0,
     [](std::uint16_t v) { return static_cast<double>(v); }},
};

const Amount *amount(const servo_registers::Register &reg) {
  for (const Amount &amount : kAmounts) {
    if (amount.reading == reg.reading) return &amount;
  }
  return nullptr;
}

// A moving speed of 0 is no speed: the servo goes as fast as it can.
bool is_amount(const servo_registers::Register &reg, std::uint16_t value) {
  return amount(reg) != nullptr && !(reg.reading == Reading::kGoalSpeed && value == 0);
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
    // Baud ends up here with the codes: its register value goes through baud_rate, not through a
    // factor per count.
    default:
      return "";
  }
}

std::string meaning_of(const servo_registers::Register &reg, std::uint16_t value) {
  if (is_amount(reg, value)) {
    // is_amount has found the entry, so the pointer is not null.
    const Amount &shown = *amount(reg);
    // The inner braces take the decimals: 120 of a voltage, at one decimal, gives "12.0 V".
    return fmt::format("{:.{}f}{}{}{}", shown.of(value), shown.decimals, shown.before_unit,
                       shown.unit, shown.after_unit);
  }
  switch (reg.reading) {
    // Reached for 0 alone; other goal speeds have returned above as rpm.
    case Reading::kGoalSpeed:
      return "as fast as it goes";
    case Reading::kOnOff:
      return value == 0 ? "off" : value == 1 ? "on" : fmt::format("{}?", value);
    case Reading::kYesNo:
      return value == 0 ? "no" : value == 1 ? "yes" : fmt::format("{}?", value);
    case Reading::kAnswerLevel:
      // Compared at full width before the cast, which would make 256 a 0.
      return value <= kAnswersEverything
                 ? std::string(level_reading(static_cast<std::uint8_t>(value)))
                 : fmt::format("{}?", value);
    case Reading::kErrorBits:
      return status_bit_names(static_cast<std::uint8_t>(value));
    default:
      return "";
  }
}

std::string assignment(const servo_registers::Register &reg, std::uint16_t value) {
  const std::string meaning = meaning_of(reg, value);
  return meaning.empty() ? fmt::format("{} = {}", reg.name, value)
                         : fmt::format("{} = {} ({})", reg.name, value, meaning);
}

std::string_view amount_unit(const servo_registers::Register &reg) {
  const Amount *shown = amount(reg);
  return shown != nullptr ? shown->unit : "";
}

std::optional<double> amount_of(const servo_registers::Register &reg, std::uint16_t value) {
  if (!is_amount(reg, value)) return std::nullopt;
  const Amount &shown = *amount(reg);
  const double scale = std::pow(10.0, shown.decimals);
  // For position 2047 the formula gives 179.91, times 10 and rounded 1799, so 179.9.
  return std::round(shown.of(value) * scale) / scale;
}

}  // namespace servo_bus
