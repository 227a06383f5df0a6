/*
 * Holds one servo's register bytes and judges which writes from the bus they accept. The field
 * list gives each register its width, limits and starting value; check_write() tests a write
 * against it, and a reset fills the table from it. Checking and storing are separate steps:
 * write() looks only at the table's bounds, so a caller that wants the limits kept must get 0 from
 * check_write() first. The byte and word setters also bypass the limits, which lets read-only
 * registers be updated.
 */
#include "control_table.h"

#include <algorithm>

#include "packet.h"

namespace vsb {

namespace {

struct Field {
  std::uint8_t address;
  std::uint8_t width;  // 1 or 2 bytes
  bool writable;       // through WRITE, REG_WRITE and SYNC WRITE
  // Both limits are inclusive and apply to the whole field value, not to its separate bytes.
  std::uint16_t min;
  std::uint16_t max;
  std::uint16_t initial;
};

// Addresses not listed (10, 19-23, 29) are spare bytes: any value, default 0.
constexpr Field kFields[] = {
    {reg::kModelNumber, 2, false, 0, 0xFFFF, kModelNumber},
    {reg::kFirmware, 1, false, 0, 0xFF, kFirmwareVersion},
    {reg::kId, 1, false, 0, 253, 0},  // the id is the servo's address on the bus
    {4, 1, true, 0, 254, 1},          // baud rate
    {reg::kReturnDelay, 1, true, 0, 254, 250},
    {6, 2, true, 0, kMaxPosition, 0},             // CW angle limit
    {8, 2, true, 0, kMaxPosition, kMaxPosition},  // CCW angle limit
    {11, 1, true, 0, 150, 80},                    // temperature limit
    {12, 1, true, 50, 250, 60},                   // min voltage
    {13, 1, true, 50, 250, 160},                  // max voltage
    {14, 2, true, 0, 1023, 1023},                 // max torque
    {reg::kStatusReturnLevel, 1, true, 0, 2, 2},
    {17, 1, true, 0, 127, 36},  // alarm LED
    {18, 1, true, 0, 127, 36},  // shutdown
    {reg::kTorqueEnable, 1, true, 0, 1, 0},
    {reg::kLed, 1, true, 0, 1, 0},
    {26, 1, true, 0, 254, 0},   // D gain
    {27, 1, true, 0, 254, 0},   // I gain
    {28, 1, true, 0, 254, 32},  // P gain
    {reg::kGoalPosition, 2, true, 0, kMaxPosition, 0},
    {reg::kMovingSpeed, 2, true, 0, 1023, 0},
    {34, 2, true, 0, 1023, 1023},  // torque limit
    {reg::kPresentPosition, 2, false, 0, 0xFFFF, 0},
    {reg::kPresentSpeed, 2, false, 0, 0xFFFF, 0},
    {40, 2, false, 0, 0xFFFF, 0},  // present load
    {reg::kPresentVoltage, 1, false, 0, 0xFF, 120},
    {reg::kPresentTemperature, 1, false, 0, 0xFF, 35},
    {reg::kRegistered, 1, false, 0, 0xFF, 0},
    {45, 1, false, 0, 0xFF, 0},  // spare
    {reg::kMoving, 1, false, 0, 0xFF, 0},
    {reg::kLock, 1, true, 0, 1, 0},
    {48, 2, true, 0, 1023, 32},  // punch
};

std::uint16_t field_value(const std::array<std::uint8_t, reg::kTableSize> &bytes,
                          const Field &field) {
  if (field.width == 1) return bytes[field.address];
  // Low byte first: 0xFF followed by 0x03 gives 1023.
  return static_cast<std::uint16_t>(bytes[field.address] | bytes[field.address + 1] << 8);
}

bool overlaps(const Field &field, std::size_t begin, std::size_t end) {
  // `end` is one past the last byte. For the field at 34 with width 2, a write of byte 35
  // overlaps, while one starting at 36 does not.
  return field.address < end && begin < field.address + field.width;
}

}  // namespace

ControlTable::ControlTable(std::uint8_t id, std::uint16_t position) {
  // Id and position must be stored before the reset, which reads them back from the table to
  // preserve them.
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

void ControlTable::set_word(std::uint8_t address, std::uint16_t value) {
  set_byte(address, static_cast<std::uint8_t>(value & 0xFF));
  set_byte(static_cast<std::uint8_t>(address + 1u), static_cast<std::uint8_t>(value >> 8));
}

bool ControlTable::read(std::uint8_t address, std::span<std::uint8_t> out) const {
  // The sum is wider than a byte, so a high address cannot wrap around and pass. On failure `out`
  // is left untouched.
  if (address + out.size() > bytes_.size()) return false;
  std::copy_n(bytes_.begin() + address, out.size(), out.begin());
  return true;
}

std::uint8_t ControlTable::check_write(std::uint8_t address,
                                       std::span<const std::uint8_t> data) const {
  using kaveno::protocol::status::kRange;
  const std::size_t end = address + data.size();
  if (data.empty() || end > bytes_.size()) return kRange;
  // Testing the first address is enough, since a write only extends upwards from it.
  if (byte(reg::kLock) != 0 && address < reg::kEepromEnd) return kRange;
  // The limits are tested on a copy that already includes the write, so half of a two-byte field
  // is judged together with its stored other half. With torque limit 1023 (0xFF, 0x03), writing 4
  // to address 35 would make 1279, which is refused. The real table stays unchanged.
  auto after = bytes_;
  std::copy(data.begin(), data.end(), after.begin() + address);
  for (const Field &field : kFields) {
    if (!overlaps(field, address, end)) continue;
    const std::uint16_t value = field_value(after, field);
    // One bad field refuses the whole write, including a span that merely crosses a read-only
    // field.
    if (!field.writable || value < field.min || value > field.max) return kRange;
  }
  return 0;
}

void ControlTable::write(std::uint8_t address, std::span<const std::uint8_t> data) {
  if (address + data.size() > bytes_.size()) return;
  std::copy(data.begin(), data.end(), bytes_.begin() + address);
}

void ControlTable::reset_keeping_id_and_position() {
  const std::uint8_t id = byte(reg::kId);
  const std::uint16_t position = word(reg::kPresentPosition);
  // Also zeroes the spare bytes, which the loop below does not reach.
  bytes_.fill(0);
  for (const Field &field : kFields) {
    if (field.width == 1) {
      set_byte(field.address, static_cast<std::uint8_t>(field.initial));
    } else {
      set_word(field.address, field.initial);
    }
  }
  set_byte(reg::kId, id);
  set_word(reg::kPresentPosition, position);
  // The list's initial goal is 0; matching the goal to the position leaves no distance to travel
  // after a reset.
  set_word(reg::kGoalPosition, position);
}

}  // namespace vsb
