/*
 * Puts the error word into text through constant tables that pair a mask with words. The word
 * carries the library's own bits and, under KV_ERR_STATUS_MASK, the status byte of the servo; both
 * go through the same lookup, but the servo's names are taken from the header and lowered
 * afterwards. Advice is chosen separately: one step for a failed call, by the first bit that
 * matches, and one for each alarm of a servo that answers. Table order is output order throughout.
 */
#include "error_words.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <iterator>
#include <span>
#include <string_view>

#include "kaveno_x32.h"

namespace servo_bus {

namespace {

struct Bit {
  std::uint16_t mask;
  std::string_view words;  // the servo's bits: the header's name, said by spoken()
};

// The servo's bits in the header's order, under its names: INPUT_VOLTAGE, said "input
// voltage".
#define SERVO_BUS_STATUS_BIT_(name, bit) {KV_STATUS_##name, #name},
// The macro makes one entry per bit of KV_STATUS_BITS, so a bit added to the header appears here
// by itself, unlike in kLibraryBits.
constexpr Bit kStatusBits[] = {KV_STATUS_BITS(SERVO_BUS_STATUS_BIT_)};
#undef SERVO_BUS_STATUS_BIT_

// The library's bits in words, most telling first.
constexpr Bit kLibraryBits[] = {
    {KV_ERR_LINK_DOWN, "link down"},
    {KV_ERR_TRANSMIT, "transmit failed"},
    {KV_ERR_ARGUMENT, "bad argument"},
    {KV_ERR_TIMEOUT, "time-out: no answer"},
    {KV_ERR_CORRUPT, "corrupt answer: bad checksum, bad length or another id"},
};

constexpr std::uint16_t masks_of(std::span<const Bit> bits) {
  std::uint16_t masks = 0;
  for (const Bit &bit : bits) masks |= bit.mask;
  return masks;
}

// A bit added to KV_ERROR_BITS needs its words above: the table holds every bit of the list,
// each once.
#define SERVO_BUS_COUNT_(name, bit) +1
#define SERVO_BUS_MASK_(name, bit) | KV_ERR_##name
// The list expands to 0 +1 +1 ..., a count, and below to 0 | KV_ERR_... | ..., the union of its
// masks.
constexpr std::size_t kLibraryBitCount = 0 KV_ERROR_BITS(SERVO_BUS_COUNT_);
constexpr std::uint16_t kEveryLibraryBit = 0 KV_ERROR_BITS(SERVO_BUS_MASK_);
#undef SERVO_BUS_MASK_
#undef SERVO_BUS_COUNT_
// Both tests are needed: a bit left out changes the count, while one entered twice in place of
// another keeps the count but changes the union.
static_assert(std::size(kLibraryBits) == kLibraryBitCount &&
                  masks_of(kLibraryBits) == kEveryLibraryBit,
              "kLibraryBits needs words for every bit of KV_ERROR_BITS");

// A name of the header as said: INPUT_VOLTAGE, "input voltage".
std::string spoken(std::string_view name) {
  std::string words;
  for (const char c : name) {
    // tolower is undefined for negative values, which a plain char can have, hence the cast to
    // unsigned char.
    words += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return words;
}

std::vector<std::string> named(std::span<const Bit> bits, std::uint16_t word) {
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

std::vector<std::string> status_bits(std::uint8_t bits) {
  std::vector<std::string> names = named(kStatusBits, bits);
  for (std::string &name : names) name = spoken(name);
  return names;
}

std::string status_bit_names(std::uint8_t bits) {
  // Without this, joining an empty list would give an empty text, and error_words relies on its
  // own test for 0 to leave the servo part out.
  if (bits == 0) return "none";
  return fmt::format("{}", fmt::join(status_bits(bits), ", "));
}

std::string error_words(std::uint16_t word) {
  std::vector<std::string> parts = named(kLibraryBits, word);
  // A time-out together with an overload gives "time-out: no answer; servo error: overload". A
  // word of 0 leaves parts empty and gives "".
  if (const auto status = static_cast<std::uint8_t>(word & KV_ERR_STATUS_MASK); status != 0) {
    parts.push_back("servo error: " + status_bit_names(status));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

std::string next_step(std::uint16_t word) {
  // The order decides: the first bit that matches gives the only advice, so a lost link hides the
  // time-out that may come with it. A bad argument alone falls through to "".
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
  // The status bits keep their positions in the word, so they are tested without a shift.
  if ((word & KV_STATUS_CHECKSUM) != 0) {
    return "the request arrived damaged: check the wiring and the baud rate";
  }
  if ((word & KV_STATUS_INSTRUCTION) != 0) return "the servo does not take this instruction";
  return "";
}

std::vector<std::string> alarm_steps(std::uint8_t id, std::uint8_t bits) {
  std::vector<std::string> steps;
  // Bits without an entry in kAlarms add no step, so the result can be empty though bits is not 0.
  for (const Alarm &alarm : kAlarms) {
    if ((bits & alarm.mask) != 0) {
      steps.push_back(fmt::format("{}: servo-bus read {} {}", alarm.step, id, alarm.registers));
    }
  }
  return steps;
}

}  // namespace servo_bus
