#include "register_rows.h"

#include <fmt/format.h>

#include "register_words.h"

namespace servo_bus {

namespace {

const std::vector<Column> kColumns = {{"address", true}, {"name"}, {"access"},
                                      {"value", true},   {"unit"}, {"meaning"}};

std::vector<Cell> loose_byte_row(std::uint8_t address, std::uint8_t value) {
  const servo_registers::Register *part = servo_registers::register_holding(address);
  const std::string name =
      part == nullptr ? "(spare)"
                      : fmt::format("({} byte {})", part->name, address - part->address + 1);
  return {cell(address), cell(name), cell(part == nullptr ? "rw" : ""),
          cell(value),   cell(""),   cell("")};
}

}  // namespace

std::uint16_t value_in(const servo_registers::Register &reg, std::uint8_t first,
                       std::span<const std::uint8_t> bytes) {
  const std::size_t at = reg.address - first;
  if (reg.size == 1) return bytes[at];
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::vector<Cell> register_row(const servo_registers::Register &reg, std::uint16_t value) {
  return {cell(reg.address), cell(reg.name),     cell(reg.writable ? "rw" : "r"),
          cell(value),       cell(unit_of(reg)), cell(meaning_of(reg, value))};
}

Json register_json(const servo_registers::Register &reg, std::uint16_t value) {
  return Table{kColumns, {register_row(reg, value)}}.to_json().front();
}

Table register_table(std::uint8_t first, std::span<const std::uint8_t> bytes,
                     bool with_loose_bytes) {
  Table table{kColumns, {}};
  const std::size_t end = first + bytes.size();
  for (std::size_t address = first; address < end;) {
    const servo_registers::Register *reg = servo_registers::register_at(address);
    if (reg != nullptr && address + reg->size <= end) {
      table.rows.push_back(register_row(*reg, value_in(*reg, first, bytes)));
      address += reg->size;
      continue;
    }
    if (with_loose_bytes) {
      table.rows.push_back(
          loose_byte_row(static_cast<std::uint8_t>(address), bytes[address - first]));
    }
    ++address;
  }
  return table;
}

}  // namespace servo_bus
