/*
 * Keeps a servo's registers as one byte array, with fields, limits and defaults taken from the
 * shared register list. A write from the wire takes two steps: check_write judges it on a copy,
 * then write stores it. Construction, factory reset and power-on share one reset, after which the
 * latter two put back what it should not have cleared.
 */
#include "control_table.h"

#include <algorithm>

#include "packet.h"
#include "registers.h"

namespace vsb {

namespace {

using reg::Register;

// What a simulated servo reports in its read-only registers; the rest of them read 0.
struct Reading {
  std::uint8_t address;
  std::uint16_t value;
};
constexpr Reading kReadings[] = {
    {reg::kModelNumber, kSimulatedModel},
    {reg::kFirmwareVersion, kSimulatedFirmware},
    {reg::kPresentVoltage, 120},  // 12.0 V
    {reg::kPresentTemperature, 35},
};

// Both ranges exclude their end: a two-byte write at 30 touches a field at 30 or 31, but not one
// at 32.
bool overlaps(const Register &field, std::size_t begin, std::size_t end) {
  return field.address < end && begin < field.address + field.size;
}

}  // namespace

// Position and id go in first, because the reset reads them from the table and puts them back.
ControlTable::ControlTable(std::uint8_t id, std::uint16_t position) {
  set_word(reg::kPresentPosition, position);
  set_byte(reg::kId, id);
  reset_keeping_id_and_position();
}

std::uint8_t ControlTable::byte(std::uint8_t address) const {
  return address < bytes_.size() ? bytes_[address] : 0;
}

std::uint16_t ControlTable::word(std::uint8_t address) const {
  return static_cast<std::uint16_t>(byte(address) | byte(address + 1u) << 8);
}

void ControlTable::set_byte(std::uint8_t address, std::uint8_t value) {
  if (address < bytes_.size()) bytes_[address] = value;
}

// Low byte first: 4095 (0x0FFF) stores 0xFF at `address` and 0x0F after it.
void ControlTable::set_word(std::uint8_t address, std::uint16_t value) {
  set_byte(address, static_cast<std::uint8_t>(value & 0xFF));
  set_byte(static_cast<std::uint8_t>(address + 1u), static_cast<std::uint8_t>(value >> 8));
}

bool ControlTable::read(std::uint8_t address, std::span<std::uint8_t> out) const {
  if (address + out.size() > bytes_.size()) return false;
  std::copy_n(bytes_.begin() + address, out.size(), out.begin());
  return true;
}

std::uint8_t ControlTable::check_write(std::uint8_t address,
                                       std::span<const std::uint8_t> data) const {
  const std::size_t end = address + data.size();
  if (data.empty() || end > bytes_.size()) return KV_STATUS_RANGE;
  // Fields are judged as they would stand afterwards, since a write may cover half of one: low
  // byte 0xFF under a stored high byte 0x03 is checked as 1023.
  auto after = bytes_;
  std::copy(data.begin(), data.end(), after.begin() + address);
  // Once locked, the EEPROM and the lock itself stay as they are until the power is cycled.
  if (byte(reg::kLock) != 0 && (address < reg::kEepromEnd || after[reg::kLock] == 0)) {
    return KV_STATUS_RANGE;
  }
  for (const Register &field : reg::control_table()) {
    if (!overlaps(field, address, end)) continue;
    const std::uint16_t value = reg::value_in(field, 0, after);
    // One bad field refuses the whole write, so nothing is stored in part.
    if (!field.writable || value < field.min || value > field.max) return KV_STATUS_RANGE;
  }
  return 0;
}

void ControlTable::write(std::uint8_t address, std::span<const std::uint8_t> data) {
  if (address + data.size() > bytes_.size()) return;
  std::copy(data.begin(), data.end(), bytes_.begin() + address);
}

void ControlTable::factory_reset() {
  const std::uint8_t lock = byte(reg::kLock);
  reset_keeping_id_and_position();
  set_byte(reg::kLock, lock);
}

void ControlTable::power_on() {
  const auto before = bytes_;
  reset_keeping_id_and_position();
  // Only the EEPROM bytes come back; the RAM keeps the defaults just set.
  std::copy_n(before.begin(), reg::kEepromEnd, bytes_.begin());
}

void ControlTable::reset_keeping_id_and_position() {
  const std::uint8_t id = byte(reg::kId);
  const std::uint16_t position = word(reg::kPresentPosition);
  bytes_.fill(0);
  const auto store = [this](std::uint8_t address, std::uint16_t value) {
    // The width matters: storing a one-byte register as a word would overwrite its neighbour. Each
    // address passed here must belong to a register, as the lookup is not checked.
    if (reg::register_at(address)->size == 1) {
      set_byte(address, static_cast<std::uint8_t>(value));
    } else {
      set_word(address, value);
    }
  };
  for (const Register &field : reg::control_table()) {
    store(field.address, field.initial);
  }
  // After the defaults, so that a reading replaces the register's initial value.
  for (const Reading &reading : kReadings) store(reading.address, reading.value);
  // Last, because the defaults above have overwritten these registers.
  set_byte(reg::kId, id);
  set_word(reg::kPresentPosition, position);
  set_word(reg::kGoalPosition, position);
}

}  // namespace vsb
