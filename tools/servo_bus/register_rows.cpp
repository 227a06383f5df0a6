/*
 * Turns register values into table rows, for a stretch of bytes, a chosen list of registers or the
 * control table itself. Both register_table overloads cut a register's value out of the bytes with
 * value_in and hand it to register_row, which takes unit and meaning from register_words.h.
 * register_json sends that same row through a one-row Table, so its object has the fields of the
 * JSON table.
 */
#include "register_rows.h"

#include <fmt/format.h>

#include "register_words.h"

namespace servo_bus {

namespace {

// Rows are filled by position, so a column added or moved here must be added or moved in
// register_row and loose_byte_row too.
const std::vector<Column> kColumns = {{"address", true}, {"name"}, {"access"},
                                      {"value", true},   {"unit"}, {"meaning"}};

std::vector<Cell> loose_byte_row(std::uint8_t address, std::uint8_t value) {
  const servo_registers::Register *part = servo_registers::register_holding(address);
  // The byte's place counts from 1: address 31 in a register that starts at 30 is its byte 2.
  const std::string name =
      part == nullptr ? "(spare)"
                      : fmt::format("({} byte {})", part->name, address - part->address + 1);
  return {cell(address), cell(name), cell(part == nullptr ? "rw" : ""),
          cell(value),   cell(""),   cell("")};
}

}  // namespace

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
  // A register is matched by its first address alone. One that begins before `first`, or runs past
  // `end`, fails the test below, and its bytes are stepped over singly, so the next whole register
  // is still met at its start.
  for (std::size_t address = first; address < end;) {
    const servo_registers::Register *reg = servo_registers::register_at(address);
    if (reg != nullptr && address + reg->size <= end) {
      table.rows.push_back(register_row(*reg, servo_registers::value_in(*reg, first, bytes)));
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

Table register_table(const std::vector<const servo_registers::Register *> &registers,
                     std::span<const std::uint8_t> table) {
  Table rows{kColumns, {}};
  for (const servo_registers::Register *reg : registers) {
    rows.rows.push_back(register_row(*reg, servo_registers::value_in(*reg, 0, table)));
  }
  return rows;
}

Table control_table_listing() {
  Table table{{{"address", true},
               {"name"},
               {"size", true},
               {"access"},
               {"range", false, Column::kTextOnly},
               {"unit"},
               {"about"},
               {"min", false, Column::kDataOnly},
               {"max", false, Column::kDataOnly}},
              {}};
  for (const servo_registers::Register &reg : servo_registers::control_table()) {
    // A read-only register gets an empty range, and null for min and max in the data.
    const std::string range = reg.writable ? fmt::format("{}-{}", reg.min, reg.max) : "";
    table.rows.push_back({cell(reg.address), cell(reg.name), cell(reg.size),
                          cell(reg.writable ? "rw" : "r"), Cell{range, range}, cell(unit_of(reg)),
                          cell(reg.about), reg.writable ? cell(reg.min) : Cell{nullptr, ""},
                          reg.writable ? cell(reg.max) : Cell{nullptr, ""}});
  }
  return table;
}

}  // namespace servo_bus
