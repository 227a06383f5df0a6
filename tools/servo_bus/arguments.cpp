/*
 * Turns command-line text into checked ids, rates, addresses and read or write requests. The small
 * parsers feed the larger ones: address_argument() resolves a name or number to a table address,
 * and read_argument() and write_argument() look up the register there and apply their own rules.
 * Bad input ends in refuse(), which throws, so code after a check can rely on the value. Nothing
 * is kept between calls; limits and register properties come from servo_registers.
 */
#include "arguments.h"

#include <fmt/format.h>

#include <CLI/Error.hpp>
#include <algorithm>
#include <charconv>
#include <iterator>

#include "baud_rates.h"
#include "ids.h"
#include "kaveno_x32.h"
#include "nearest_names.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

// Decimal, or hexadecimal after 0x; no sign, no spaces.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    // from_chars() takes no 0x prefix even in base 16, so it has to go first.
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  // The whole text must be used up: "12x" stops at the x, "0x" leaves nothing to read, and a value
  // beyond 32 bits sets error.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The reads that cover `registers`: one block for each run of registers side by side.
std::vector<Block> blocks_for(std::vector<const Register *> registers) {
  // Sorting brings neighbours together whatever order they were asked for in. It works on a copy,
  // so the caller's list keeps its order.
  std::sort(registers.begin(), registers.end(),
            [](const Register *a, const Register *b) { return a->address < b->address; });
  std::vector<Block> blocks;
  for (const Register *reg : registers) {
    // A register starting right where the last block ends extends it: two-byte registers at 30 and
    // 32 become one block of 4 bytes from 30, while one at 36 would start a new block. The caller
    // has already ruled out duplicates, which would not merge.
    if (!blocks.empty() && blocks.back().first + blocks.back().count == reg->address) {
      blocks.back().count = static_cast<std::uint8_t>(blocks.back().count + reg->size);
    } else {
      blocks.push_back({reg->address, reg->size});
    }
  }
  return blocks;
}

}  // namespace

void refuse(const std::string &problem) { throw CLI::ValidationError(problem); }

std::vector<std::string> register_names() {
  std::vector<std::string> names;
  for (const Register &reg : sr::control_table()) names.emplace_back(reg.name);
  return names;
}

std::uint8_t id_argument(std::string_view text, bool broadcast) {
  const unsigned last = broadcast ? KV_BROADCAST_ID : sr::kMaxId;
  const auto value = parse_number(text);
  if (!value || *value > last) {
    refuse(broadcast ? fmt::format("'{}' is not a servo id 0-{} or {} (every servo)", text,
                                   sr::kMaxId, KV_BROADCAST_ID)
                     : fmt::format("'{}' is not a servo id 0-{}", text, sr::kMaxId));
  }
  // The check above bounds the value at 254 or less, so it fits a byte.
  return static_cast<std::uint8_t>(*value);
}

std::vector<std::uint8_t> ids_argument(std::string_view text) {
  std::string problem;
  auto ids = sr::parse_ids(text, problem);
  if (!ids) refuse(problem);
  return std::move(*ids);
}

std::uint32_t rate_argument(std::string_view text) {
  const auto rate = parse_number(text);
  if (!rate || !sr::baud_register_value(*rate)) {
    refuse(fmt::format(
        "'{}' is not a baud rate these servos take: {} / (n + 1) for n = 0..254, such as "
        "1000000, 57600 or 9600 (within 3 %)",
        text, sr::kFastestRate));
  }
  return *rate;
}

std::vector<std::uint32_t> rates_argument(const std::vector<std::string> &texts) {
  // The two words count only when alone; beside other rates they reach rate_argument() and are
  // refused as not being numbers.
  if (texts.size() == 1 && texts.front() == "all") {
    return {std::begin(sr::kScanRates), std::end(sr::kScanRates)};
  }
  if (texts.size() == 1 && texts.front() == "every") return sr::distinct_rates();
  std::vector<std::uint32_t> rates;
  for (const std::string &text : texts) {
    const std::uint32_t rate = rate_argument(text);
    // Compares the new rate with each one accepted so far, so the refusal names the first clash in
    // command-line order.
    for (const std::uint32_t earlier : rates) {
      if (const auto value = sr::register_value_taking_both(earlier, rate)) {
        refuse(fmt::format(
            "--baud: {} and {} reach the same servos (both within 3 % of {} baud, baud_rate = "
            "{}); give one of them",
            earlier, rate, sr::baud_rate(*value), *value));
      }
    }
    rates.push_back(rate);
  }
  return rates;
}

std::uint8_t address_argument(std::string_view text) {
  // A name is tried before a number. A number may be any byte of the table, even one inside a
  // register or in none, so callers that need a register's first byte check that themselves.
  if (const Register *reg = sr::find_register(text)) return reg->address;
  const auto address = parse_number(text);
  if (address && *address < sr::kTableSize) return static_cast<std::uint8_t>(*address);
  refuse(fmt::format(
      "'{}' is neither a register name (servo-bus registers lists them) nor an address 0-{}{}",
      text, sr::kTableSize - 1, did_you_mean(text, register_names())));
}

const Register &register_argument(std::string_view text) {
  const std::uint8_t address = address_argument(text);
  const Register *reg = sr::register_at(address);
  if (reg == nullptr)
    refuse(fmt::format("register {} is not the first byte of a register", address));
  return *reg;
}

Read read_argument(std::vector<std::uint8_t> ids, const std::vector<std::string> &texts) {
  // Only the second of exactly two texts can be a count. "30 4" reads 4 bytes from 30, whereas two
  // names, or three or more texts, form a list of registers.
  const auto count = texts.size() == 2 ? parse_number(texts[1]) : std::nullopt;
  if (texts.size() == 1 || count) {
    const std::uint8_t address = address_argument(texts[0]);
    // The bytes from address to the table's end: 20 for address 30 in a table of 50, so "30 32" is
    // refused as too long a count, not read as two registers.
    const std::size_t room = sr::kTableSize - address;
    const Register *reg = sr::register_at(address);
    // Without a count, a register is read in full, and an address where none starts gives one
    // byte.
    if (!count)
      return {std::move(ids), {{address, reg != nullptr ? reg->size : std::uint8_t{1}}}, {}};
    if (*count == 0 || *count > room) {
      refuse(fmt::format("'{}' is not a byte count 1 to {} (the table ends at register {})",
                         texts[1], room, sr::kTableSize - 1));
    }
    return {std::move(ids), {{address, static_cast<std::uint8_t>(*count)}}, {}};
  }
  std::vector<const Register *> shown;
  for (const std::string &text : texts) {
    const Register *reg = &register_argument(text);
    // Compares table entries, not texts, so a name and its own address count as the same register.
    if (std::find(shown.begin(), shown.end(), reg) != shown.end()) {
      refuse(fmt::format("{} is asked for twice", reg->name));
    }
    shown.push_back(reg);
  }
  // The blocks follow address order, while shown keeps the order of the command line.
  return {std::move(ids), blocks_for(shown), shown};
}

Write write_argument(std::uint8_t id, std::string_view reg_text, std::string_view value_text) {
  const std::uint8_t address = address_argument(reg_text);
  const Register *reg = sr::register_at(address);
  if (reg == nullptr) {
    // An address inside a register is refused with a pointer to its start: byte 31 of a two-byte
    // register at 30 is reported as byte 2 of it.
    const Register *part = sr::register_holding(address);
    if (part == nullptr)
      refuse(fmt::format("register {} is a spare byte, in no register", address));
    refuse(fmt::format("register {} is byte {} of {}; write {} (register {})", address,
                       address - part->address + 1, part->name, part->name, part->address));
  }
  if (!reg->writable) refuse(fmt::format("{} is read only", reg->name));
  // The id and baud rate are writable but have commands of their own, so they are turned away
  // before the value is looked at.
  if (reg->address == sr::kId) refuse("set-id changes the id (it checks the new one first)");
  if (reg->address == sr::kBaudRate) {
    refuse("set-baud changes the baud rate (and finds the servo again)");
  }
  const auto value = parse_number(value_text);
  if (!value || *value < reg->min || *value > reg->max) {
    refuse(fmt::format("'{}' is out of range for {}: {} to {}", value_text, reg->name, reg->min,
                       reg->max));
  }
  return {id, reg, static_cast<std::uint16_t>(*value), {}, false};
}

}  // namespace servo_bus
