// The protocol 1.0 control table of one servo of the 0..4095 series: EEPROM 0-23, RAM
// 24-49, with each field's width, default, range and whether the wire may write it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "baud_rates.h"
#include "registers.h"

namespace vsb {

// Addresses, sizes and ranges come from the shared control table.
namespace reg = servo_registers;

// What a simulated servo reports as its model and firmware.
inline constexpr std::uint16_t kSimulatedModel = 0x001D;
inline constexpr std::uint8_t kSimulatedFirmware = 0x24;

class ControlTable {
 public:
  // The factory defaults, with the given id and present position = goal = `position`.
  ControlTable(std::uint8_t id, std::uint16_t position);

  std::uint8_t byte(std::uint8_t address) const;
  std::uint16_t word(std::uint8_t address) const;  // little endian address, address + 1
  // Unchecked stores for the servo's own state and for test set-up; addresses past the
  // table are ignored.
  void set_byte(std::uint8_t address, std::uint8_t value);
  void set_word(std::uint8_t address, std::uint16_t value);

  // Copies `out.size()` bytes from `address` on; false (nothing copied) past the table.
  bool read(std::uint8_t address, std::span<std::uint8_t> out) const;
  // The status error bit a write of `data` at `address` would give: 0 when allowed, range
  // when it runs past the table, touches a field the wire may not write (read-only ones,
  // the id, the EEPROM and the lock while locked) or leaves a field out of its range.
  std::uint8_t check_write(std::uint8_t address, std::span<const std::uint8_t> data) const;
  // Stores `data` at `address`; the caller has checked it.
  void write(std::uint8_t address, std::span<const std::uint8_t> data);

  // Factory defaults for everything but the id, the positions and the lock: only a power
  // cycle clears that.
  void factory_reset();
  // As the power comes on: the EEPROM as it was, the RAM at its defaults (the lock cleared),
  // the goal where the servo stands.
  void power_on();

 private:
  // Factory defaults for everything but the id and the positions.
  void reset_keeping_id_and_position();

  std::array<std::uint8_t, reg::kTableSize> bytes_{};
};

}  // namespace vsb
