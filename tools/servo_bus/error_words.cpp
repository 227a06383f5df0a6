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

}  // namespace servo_bus
