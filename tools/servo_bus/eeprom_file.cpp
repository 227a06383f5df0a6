/*
 * Turns a servo's EEPROM bytes into a JSON document, and such a document back into a checked list
 * of writes. Saving picks its registers by one rule, is_saved, which also supplies the names
 * suggested for a misspelt one. Reading stops at the first thing wrong, and its refusals pass
 * through one handler that puts the file's name in front. The writes come out sorted, ready to be
 * sent in that order.
 */
#include "eeprom_file.h"

#include <fmt/format.h>

#include <CLI/Error.hpp>
#include <algorithm>

#include "arguments.h"
#include "nearest_names.h"
#include "project_version.h"
#include "utc_time.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

bool is_saved(const Register &reg) {
  return reg.address < sr::kEepromEnd && reg.writable && reg.address != sr::kId &&
         reg.address != sr::kBaudRate;
}

std::vector<std::string> saved_names() {
  std::vector<std::string> names;
  for (const Register *reg : saved_registers()) names.emplace_back(reg->name);
  return names;
}

// A write of `name` = `value`, checked as write checks it.
Write checked_write(std::uint8_t id, const std::string &name, const Json &value) {
  // The checks build on each other: the address is read only once the name is known, so refuse
  // must not return.
  const Register *reg = sr::find_register(name);
  if (reg == nullptr) {
    refuse(fmt::format("'{}' is no register name{}", name, did_you_mean(name, saved_names())));
  }
  if (reg->address >= sr::kEepromEnd) {
    refuse(fmt::format("{} is not an EEPROM register", reg->name));
  }
  if (!value.is_number_integer()) refuse(fmt::format("{}: {} is not a number", name, value.dump()));
  return write_argument(id, name, value.dump());
}

}  // namespace

std::vector<const Register *> saved_registers() {
  // The pointers lead to the control table's own entries, not to copies, so they hold only as long
  // as it does.
  std::vector<const Register *> registers;
  for (const Register &reg : sr::control_table()) {
    if (is_saved(reg)) registers.push_back(&reg);
  }
  return registers;
}

Json eeprom_document(std::uint8_t id, std::uint32_t baud, std::span<const std::uint8_t> table) {
  Json registers = Json::object();
  for (const Register *reg : saved_registers()) {
    // The 0 is the address of the table's first byte, so the table must reach the end of the
    // EEPROM.
    registers[std::string(reg->name)] = sr::value_in(*reg, 0, table);
  }
  const Register &model = *sr::register_at(sr::kModelNumber);
  const Register &firmware = *sr::register_at(sr::kFirmwareVersion);
  return {{"saved_by", fmt::format("servo-bus {}", project::kVersion)},
          {"time", utc_time()},
          {"id", id},
          {"baud", baud},
          {"model", sr::value_in(model, 0, table)},
          {"firmware", sr::value_in(firmware, 0, table)},
          {"registers", registers}};
}

EepromFile eeprom_file(std::uint8_t id, const std::string &path, const std::string &text) {
  // With false as the last argument a syntax error throws nothing but gives a discarded value,
  // tested below.
  const Json document = Json::parse(text, nullptr, false);
  EepromFile file;
  try {
    if (document.is_discarded()) refuse("is not JSON");
    // contains comes before the index, as indexing a const document by a missing key is undefined.
    if (!document.is_object() || !document.contains("registers") ||
        !document["registers"].is_object()) {
      refuse("holds no registers (\"registers\": {...})");
    }
    if (document.contains("model") && document["model"].is_number_unsigned()) {
      file.model = document["model"].get<std::uint16_t>();
    }
    for (const auto &[name, value] : document["registers"].items()) {
      file.writes.push_back(checked_write(id, name, value));
    }
  } catch (const CLI::ValidationError &error) {
    refuse(fmt::format("{}: {}", path == "-" ? "standard input" : path, error.what()));
  }
  // The level last: it decides how every write before it is confirmed.
  std::sort(file.writes.begin(), file.writes.end(), [](const Write &a, const Write &b) {
    // The level's key is the table's size, past the registers' addresses: writes to 5, 16 (the
    // level) and 18 go out as 5, 18, 16.
    const auto key = [](const Write &write) {
      return write.reg->address == sr::kStatusReturnLevel ? sr::kTableSize : write.reg->address;
    };
    return key(a) < key(b);
  });
  return file;
}

}  // namespace servo_bus
