// The protocol 1.0 control table of the 0..4095 series: EEPROM 0-23, RAM 24-49. One row per
// register, shared by the simulated servos, the bus tool, the panel, the library and the
// Python binding's generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace servo_registers {

inline constexpr std::size_t kTableSize = 50;
inline constexpr std::uint8_t kEepromEnd = 24;       // first RAM register
inline constexpr std::uint16_t kMaxPosition = 4095;  // 4096 counts a turn

// Addresses: EEPROM
inline constexpr std::uint8_t kModelNumber = 0;
inline constexpr std::uint8_t kFirmwareVersion = 2;
inline constexpr std::uint8_t kId = 3;
inline constexpr std::uint8_t kBaudRate = 4;
inline constexpr std::uint8_t kReturnDelay = 5;
inline constexpr std::uint8_t kCwAngleLimit = 6;
inline constexpr std::uint8_t kCcwAngleLimit = 8;
inline constexpr std::uint8_t kTemperatureLimit = 11;
inline constexpr std::uint8_t kMinVoltage = 12;
inline constexpr std::uint8_t kMaxVoltage = 13;
inline constexpr std::uint8_t kMaxTorque = 14;
inline constexpr std::uint8_t kStatusReturnLevel = 16;
inline constexpr std::uint8_t kAlarmLed = 17;
inline constexpr std::uint8_t kShutdown = 18;
// RAM
inline constexpr std::uint8_t kTorqueEnable = 24;
inline constexpr std::uint8_t kLed = 25;
inline constexpr std::uint8_t kDGain = 26;
inline constexpr std::uint8_t kIGain = 27;
inline constexpr std::uint8_t kPGain = 28;
inline constexpr std::uint8_t kGoalPosition = 30;
inline constexpr std::uint8_t kMovingSpeed = 32;
inline constexpr std::uint8_t kTorqueLimit = 34;
inline constexpr std::uint8_t kPresentPosition = 36;
inline constexpr std::uint8_t kPresentSpeed = 38;
inline constexpr std::uint8_t kPresentLoad = 40;
inline constexpr std::uint8_t kPresentVoltage = 42;
inline constexpr std::uint8_t kPresentTemperature = 43;
inline constexpr std::uint8_t kRegistered = 44;
inline constexpr std::uint8_t kReserved = 45;
inline constexpr std::uint8_t kMoving = 46;
inline constexpr std::uint8_t kLock = 47;
inline constexpr std::uint8_t kPunch = 48;

// How a register's value reads in words and units.
enum class Reading {
  kNumber,       // a plain number
  kBaud,         // 2000000 / (value + 1) baud
  kDelay,        // 2 us per unit
  kPosition,     // 4096 counts a turn
  kGoalSpeed,    // 0.114 rpm per unit, 0 = as fast as it goes
  kSpeed,        // 0.114 rpm per unit, bit 10 set = towards lower positions
  kLoad,         // per mille of the maximum torque, bit 10 set = towards lower positions
  kTorque,       // share of the maximum torque, 1023 = 100 %
  kVoltage,      // 0.1 V per unit
  kTemperature,  // degrees Celsius
  kOnOff,        // 0 off, 1 on
  kYesNo,        // 0 no, 1 yes
  kAnswerLevel,  // which instructions are answered
  kErrorBits,    // the status error bits, named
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
  std::string_view about;  // what it is, in a line
};

// Ascending by address. Addresses 10, 19-23 and 29 are spare bytes, in no register.
std::span<const Register> control_table();

// The register of that name in any case (goal_position, Goal_Position), or null.
const Register *find_register(std::string_view name);
// The register that starts at `address`, or null.
const Register *register_at(std::size_t address);
// The register whose bytes include `address`, or null.
const Register *register_holding(std::size_t address);

// The value of `reg` in `bytes`, which hold the table from address `first` on and cover
// the register.
std::uint16_t value_in(const Register &reg, std::size_t first, std::span<const std::uint8_t> bytes);

}  // namespace servo_registers
