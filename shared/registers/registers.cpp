/*
 * Keeps the one constant table that describes the servo's registers, finds rows in it and decodes
 * register values out of raw bytes. The searches go through the rows from the front and hand out
 * pointers into the table itself, which lives as long as the program, so callers must not free
 * them. A search that finds no row gives null. value_in works on a row and a block of table bytes
 * that the caller supplies.
 */
#include "registers.h"

#include <algorithm>

namespace servo_registers {

namespace {

constexpr bool kReadOnly = false;
constexpr bool kWritable = true;

// Columns follow the fields of Register in order. Rows must stay ascending by address, as
// control_table() promises, and must not overlap: a two-byte row also takes the next address, so
// goal_position at 30 fills 31 and moving_speed starts at 32. Names must stay in lower case, or
// find_register cannot match them.
constexpr Register kRegisters[] = {
    {kModelNumber, 2, "model_number", kReadOnly, 0, 0xFFFF, 0, Reading::kNumber, "the servo model"},
    {kFirmwareVersion, 1, "firmware_version", kReadOnly, 0, 0xFF, 0, Reading::kNumber,
     "the firmware the servo runs"},
    {kId, 1, "id", kWritable, 0, 253, 1, Reading::kNumber,
     "the id the servo answers to (change it with set-id)"},
    {kBaudRate, 1, "baud_rate", kWritable, 0, 254, 1, Reading::kBaud,
     "the line speed the servo listens at (change it with set-baud)"},
    {kReturnDelay, 1, "return_delay", kWritable, 0, 254, 250, Reading::kDelay,
     "how long the servo waits before it answers"},
    {kCwAngleLimit, 2, "cw_angle_limit", kWritable, 0, kMaxPosition, 0, Reading::kPosition,
     "lowest goal position allowed"},
    {kCcwAngleLimit, 2, "ccw_angle_limit", kWritable, 0, kMaxPosition, kMaxPosition,
     Reading::kPosition, "highest goal position allowed"},
    {kTemperatureLimit, 1, "temperature_limit", kWritable, 0, 150, 80, Reading::kTemperature,
     "above it the servo reports overheating"},
    {kMinVoltage, 1, "min_voltage", kWritable, 50, 250, 60, Reading::kVoltage,
     "below it the servo reports input voltage"},
    {kMaxVoltage, 1, "max_voltage", kWritable, 50, 250, 160, Reading::kVoltage,
     "above it the servo reports input voltage"},
    {kMaxTorque, 2, "max_torque", kWritable, 0, 1023, 1023, Reading::kTorque,
     "torque limit taken at power-on"},
    {kStatusReturnLevel, 1, "status_return_level", kWritable, 0, 2, 2, Reading::kAnswerLevel,
     "which instructions the servo answers: 0 ping, 1 also read, 2 all"},
    {kAlarmLed, 1, "alarm_led", kWritable, 0, 127, 36, Reading::kErrorBits,
     "error bits that make the LED blink"},
    {kShutdown, 1, "shutdown", kWritable, 0, 127, 36, Reading::kErrorBits,
     "error bits that switch the torque off"},
    {kTorqueEnable, 1, "torque_enable", kWritable, 0, 1, 0, Reading::kOnOff,
     "whether the motor holds its goal"},
    {kLed, 1, "led", kWritable, 0, 1, 0, Reading::kOnOff, "the LED"},
    {kDGain, 1, "d_gain", kWritable, 0, 254, 0, Reading::kNumber,
     "derivative gain of the position control"},
    {kIGain, 1, "i_gain", kWritable, 0, 254, 0, Reading::kNumber,
     "integral gain of the position control"},
    {kPGain, 1, "p_gain", kWritable, 0, 254, 32, Reading::kNumber,
     "proportional gain of the position control"},
    {kGoalPosition, 2, "goal_position", kWritable, 0, kMaxPosition, 0, Reading::kPosition,
     "where the servo goes (a write switches torque on)"},
    {kMovingSpeed, 2, "moving_speed", kWritable, 0, 1023, 0, Reading::kGoalSpeed,
     "how fast it goes there"},
    {kTorqueLimit, 2, "torque_limit", kWritable, 0, 1023, 1023, Reading::kTorque,
     "the torque it may use now"},
    {kPresentPosition, 2, "present_position", kReadOnly, 0, 0xFFFF, 0, Reading::kPosition,
     "where the servo is"},
    {kPresentSpeed, 2, "present_speed", kReadOnly, 0, 0xFFFF, 0, Reading::kSpeed,
     "how fast it moves"},
    {kPresentLoad, 2, "present_load", kReadOnly, 0, 0xFFFF, 0, Reading::kLoad,
     "the load on the motor"},
    {kPresentVoltage, 1, "present_voltage", kReadOnly, 0, 0xFF, 0, Reading::kVoltage,
     "the supply voltage"},
    {kPresentTemperature, 1, "present_temperature", kReadOnly, 0, 0xFF, 0, Reading::kTemperature,
     "the motor temperature"},
    {kRegistered, 1, "registered", kReadOnly, 0, 0xFF, 0, Reading::kYesNo,
     "whether a REG_WRITE waits for ACTION"},
    {kReserved, 1, "reserved", kReadOnly, 0, 0xFF, 0, Reading::kNumber, "unused"},
    {kMoving, 1, "moving", kReadOnly, 0, 0xFF, 0, Reading::kYesNo,
     "whether it is on its way to the goal"},
    {kLock, 1, "lock", kWritable, 0, 1, 0, Reading::kYesNo,
     "EEPROM locked (0-23 read only until a power cycle)"},
    {kPunch, 2, "punch", kWritable, 0, 1023, 32, Reading::kNumber,
     "least current the motor gets while it moves"},
};

}  // namespace

std::span<const Register> control_table() { return kRegisters; }

const Register *find_register(std::string_view name) {
  // Changes only A to Z, whatever the locale: 'G' becomes 'g', while digits and underscores pass
  // unchanged.
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // Only the searched name goes through lower, as the second projection. Lengths must agree too,
  // so "goal" does not find goal_position and an empty name finds nothing.
  const auto same = [&](std::string_view table_name) {
    return std::ranges::equal(table_name, name, {}, {}, lower);
  };
  const auto found = std::find_if(std::begin(kRegisters), std::end(kRegisters),
                                  [&](const Register &reg) { return same(reg.name); });
  return found == std::end(kRegisters) ? nullptr : &*found;
}

// Finds the row that covers the address, then refuses it unless the row begins there: 30 gives
// goal_position, but 31, its high byte, gives null.
const Register *register_at(std::size_t address) {
  const Register *reg = register_holding(address);
  return reg != nullptr && reg->address == address ? reg : nullptr;
}

const Register *register_holding(std::size_t address) {
  const auto found =
      std::find_if(std::begin(kRegisters), std::end(kRegisters), [address](const Register &reg) {
        // The range is half open: punch at 48 with 2 bytes holds 48 and 49, not 50. The sum is
        // computed as int, so it does not wrap at 256.
        return reg.address <= address && address < reg.address + reg.size;
      });
  return found == std::end(kRegisters) ? nullptr : &*found;
}

// Nothing is checked here: `first` must not be above the register's address, or the unsigned
// subtraction wraps to a huge index. With bytes from 36 on, present_voltage at 42 is bytes[6].
std::uint16_t value_in(const Register &reg, std::size_t first,
                       std::span<const std::uint8_t> bytes) {
  const std::size_t at = reg.address - first;
  if (reg.size == 1) return bytes[at];
  // The low byte comes first: 0xFF then 0x07 gives 255 + 7 * 256 = 2047.
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace servo_registers
