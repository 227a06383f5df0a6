#include "error_words.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string_view>

#include "kaveno_x32.h"

namespace servo_bus {

namespace {

struct Bit {
  std::uint16_t mask;
  std::string_view words;
};

constexpr Bit kStatusBits[] = {
    {KV_STATUS_INPUT_VOLTAGE, "input voltage"}, {KV_STATUS_ANGLE_LIMIT, "angle limit"},
    {KV_STATUS_OVERHEATING, "overheating"},     {KV_STATUS_RANGE, "range"},
    {KV_STATUS_CHECKSUM, "checksum"},           {KV_STATUS_OVERLOAD, "overload"},
    {KV_STATUS_INSTRUCTION, "instruction"},
};

constexpr Bit kLibraryBits[] = {
    {KV_ERR_LINK_DOWN, "link down"},
    {KV_ERR_TRANSMIT, "transmit failed"},
    {KV_ERR_ARGUMENT, "bad argument"},
    {KV_ERR_TIMEOUT, "time-out: no answer"},
    {KV_ERR_CORRUPT, "corrupt answer: bad checksum, bad length or another id"},
};

template <std::size_t N>
std::vector<std::string> named(const Bit (&bits)[N], std::uint16_t word) {
  std::vector<std::string> names;
  for (const Bit &bit : bits) {
    if ((word & bit.mask) != 0) names.emplace_back(bit.words);
  }
  return names;
}

// The alarms, with what to read about them (after "servo-bus read ID").
struct Alarm {
  std::uint8_t mask;
  std::string_view step;
  std::string_view registers;
};

constexpr Alarm kAlarms[] = {
    {KV_STATUS_INPUT_VOLTAGE, "check the supply", "present_voltage min_voltage max_voltage"},
    {KV_STATUS_ANGLE_LIMIT, "the goal lies outside the angle limits",
     "goal_position cw_angle_limit ccw_angle_limit"},
    {KV_STATUS_OVERHEATING, "let it cool", "present_temperature temperature_limit"},
    {KV_STATUS_OVERLOAD, "lighten the load, then switch torque on again",
     "present_load torque_limit"},
};

}  // namespace

std::vector<std::string> status_bits(std::uint8_t bits) { return named(kStatusBits, bits); }

std::string status_bit_names(std::uint8_t bits) {
  if (bits == 0) return "none";
  return fmt::format("{}", fmt::join(status_bits(bits), ", "));
}

std::string error_words(std::uint16_t word) {
  std::vector<std::string> parts = named(kLibraryBits, word);
  if (const auto status = static_cast<std::uint8_t>(word & KV_ERR_STATUS_MASK); status != 0) {
    parts.push_back("servo error: " + status_bit_names(status));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

std::string next_step(std::uint16_t word) {
  if ((word & KV_ERR_LINK_DOWN) != 0) {
    return "the port went away (adapter unplugged, or the bus program ended); reconnect it and "
           "run the command again";
  }
  if ((word & KV_ERR_TRANSMIT) != 0) return "the port takes no bytes; check the adapter";
  if ((word & KV_ERR_TIMEOUT) != 0) {
    return "is the servo at another id or baud rate? servo-bus scan --baud all finds it; "
           "behind a slow USB adapter add --extra-time 20";
  }
  if ((word & KV_ERR_CORRUPT) != 0) {
    return "two servos on one id, or one at a nearby baud rate? servo-bus scan --baud all "
           "lists them";
  }
  if ((word & KV_STATUS_CHECKSUM) != 0) {
    return "the request arrived damaged: check the wiring and the baud rate";
  }
  if ((word & KV_STATUS_INSTRUCTION) != 0) return "the servo does not take this instruction";
  return "";
}

std::vector<std::string> alarm_steps(std::uint8_t id, std::uint8_t bits) {
  std::vector<std::string> steps;
  for (const Alarm &alarm : kAlarms) {
    if ((bits & alarm.mask) != 0) {
      steps.push_back(fmt::format("{}: servo-bus read {} {}", alarm.step, id, alarm.registers));
    }
  }
  return steps;
}

}  // namespace servo_bus
