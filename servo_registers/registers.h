// The protocol 1.0 control table of the 0..4095 series: EEPROM 0-23, RAM 24-49. One row per
// register, shared by the simulated servos and the bus tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace servo_registers {

inline constexpr std::size_t kTableSize = 50;
inline constexpr std::uint8_t kEepromEnd = 24;  // first RAM register

// How a register's value reads in words (see reading.h).
enum class Reading {
  kNumber,             // a plain number
  kBaudRate,           // 2000000 / (value + 1) baud
  kReturnDelay,        // 2 us per unit
  kPosition,           // 4096 counts a turn
  kGoalSpeed,          // 0.114 rpm per unit, 0 = as fast as it goes
  kSpeed,              // 0.114 rpm per unit, bit 10 set = towards lower positions
  kLoad,               // per mille of the maximum torque, bit 10 set = towards lower positions
  kTorque,             // share of the maximum torque, 1023 = 100 %
  kVoltage,            // 0.1 V per unit
  kTemperature,        // degrees Celsius
  kOnOff,              // 0 off, 1 on
  kYesNo,              // 0 no, 1 yes
  kStatusReturnLevel,  // which instructions are answered
  kErrorBits,          // the status error bits, named
};

struct Register {
  std::uint8_t address;
  std::uint8_t size;  // 1 or 2 bytes, little endian
  std::string_view name;
  bool writable;  // through WRITE, REG_WRITE and SYNC WRITE
  std::uint16_t min;
  std::uint16_t max;
  // Factory default of a writable register; 0 for what the servo itself reports.
  std::uint16_t initial;
  Reading reading;
};

// Ascending by address. Addresses 10, 19-23 and 29 are spare bytes, in no register.
std::span<const Register> control_table();

// The register of that name, or null.
const Register *find_register(std::string_view name);
// The register that starts at `address`, or null.
const Register *register_at(std::size_t address);
// The register whose bytes include `address`, or null.
const Register *register_holding(std::size_t address);

inline constexpr std::uint8_t kModelNumber = 0;
inline constexpr std::uint8_t kFirmwareVersion = 2;
inline constexpr std::uint8_t kId = 3;
inline constexpr std::uint8_t kBaudRate = 4;
inline constexpr std::uint8_t kReturnDelay = 5;
inline constexpr std::uint8_t kStatusReturnLevel = 16;
inline constexpr std::uint8_t kTorqueEnable = 24;
inline constexpr std::uint8_t kLed = 25;
inline constexpr std::uint8_t kGoalPosition = 30;
inline constexpr std::uint8_t kPresentPosition = 36;
inline constexpr std::uint8_t kLock = 47;

}  // namespace servo_registers
