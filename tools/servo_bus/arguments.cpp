#include "arguments.h"

#include <fmt/format.h>

#include <charconv>

#include "baud_rates.h"
#include "ids.h"
#include "kaveno_x32.h"
#include "registers.h"

namespace servo_bus {

namespace sr = servo_registers;

std::optional<std::uint32_t> parse_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::uint8_t> parse_id(std::string_view text, bool broadcast, std::string &problem) {
  const unsigned last = broadcast ? KV_BROADCAST_ID : sr::kMaxId;
  const auto value = parse_number(text);
  if (!value || *value > last) {
    problem = broadcast ? fmt::format("'{}' is not a servo id 0-253 or 254 (every servo)", text)
                        : fmt::format("'{}' is not a servo id 0-253", text);
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint32_t> parse_rate(std::string_view text, std::string &problem) {
  const auto rate = parse_number(text);
  if (!rate || !sr::baud_register_value(*rate)) {
    problem = fmt::format(
        "'{}' is not a baud rate these servos take: 2000000 / (n + 1) for n = 0..254, such as "
        "1000000, 57600 or 9600 (within 3 %)",
        text);
    return std::nullopt;
  }
  return *rate;
}

std::optional<std::vector<std::uint32_t>> parse_rates(const std::vector<std::string> &texts,
                                                      std::string &problem) {
  if (texts.size() == 1 && texts.front() == "all") {
    return std::vector<std::uint32_t>(std::begin(kAllRates), std::end(kAllRates));
  }
  std::vector<std::uint32_t> rates;
  for (const std::string &text : texts) {
    const auto rate = parse_rate(text, problem);
    if (!rate) return std::nullopt;
    rates.push_back(*rate);
  }
  return rates;
}

std::optional<std::uint8_t> parse_address(std::string_view text, std::string &problem) {
  if (const sr::Register *reg = sr::find_register(text)) return reg->address;
  const auto address = parse_number(text);
  if (address && *address < sr::kTableSize) return static_cast<std::uint8_t>(*address);
  problem = fmt::format(
      "'{}' is neither a register name (such as goal_position; see servo-bus dump --help) nor "
      "an address 0-{}",
      text, sr::kTableSize - 1);
  return std::nullopt;
}

}  // namespace servo_bus
