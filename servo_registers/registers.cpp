/*
 * Holds the control table as one constant array and finds rows in it by name, by start address or
 * by any address a register covers. The searches run from the first row and return pointers into
 * the array, which has static storage: they stay valid for the whole run, and callers do not free
 * them. Null means that no row matched.
 */
#include "registers.h"

#include <algorithm>

namespace servo_registers {

namespace {

// The last of 4096 counts, numbered from 0.
constexpr std::uint16_t kMaxPosition = 4095;
constexpr bool kReadOnly = false;
constexpr bool kWritable = true;

// Columns follow the member order of Register: address, size, name, writable, min, max, initial,
// reading. Limits are raw register units, so 50 to 250 for a voltage means 5.0 to 25.0 V.
// Read-only rows span all that their size can hold, 0xFF or 0xFFFF. Rows must not overlap, because
// a search stops at the first match and would hide the later row.
constexpr Register kRegisters[] = {
    {kModelNumber, 2, "model_number", kReadOnly, 0, 0xFFFF, 0, Reading::kNumber},
    {kFirmwareVersion, 1, "firmware_version", kReadOnly, 0, 0xFF, 0, Reading::kNumber},
    {kId, 1, "id", kWritable, 0, 253, 1, Reading::kNumber},
    {kBaudRate, 1, "baud_rate", kWritable, 0, 254, 1, Reading::kBaud},
    {kReturnDelay, 1, "return_delay", kWritable, 0, 254, 250, Reading::kDelay},
    {kCwAngleLimit, 2, "cw_angle_limit", kWritable, 0, kMaxPosition, 0, Reading::kPosition},
    {kCcwAngleLimit, 2, "ccw_angle_limit", kWritable, 0, kMaxPosition, kMaxPosition,
     Reading::kPosition},
    {kTemperatureLimit, 1, "temperature_limit", kWritable, 0, 150, 80, Reading::kTemperature},
    {kMinVoltage, 1, "min_voltage", kWritable, 50, 250, 60, Reading::kVoltage},
    {kMaxVoltage, 1, "max_voltage", kWritable, 50, 250, 160, Reading::kVoltage},
    {kMaxTorque, 2, "max_torque", kWritable, 0, 1023, 1023, Reading::kTorque},
    {kStatusReturnLevel, 1, "status_return_level", kWritable, 0, 2, 2, Reading::kAnswerLevel},
    {kAlarmLed, 1, "alarm_led", kWritable, 0, 127, 36, Reading::kErrorBits},
    {kShutdown, 1, "shutdown", kWritable, 0, 127, 36, Reading::kErrorBits},
    {kTorqueEnable, 1, "torque_enable", kWritable, 0, 1, 0, Reading::kOnOff},
    {kLed, 1, "led", kWritable, 0, 1, 0, Reading::kOnOff},
    {kDGain, 1, "d_gain", kWritable, 0, 254, 0, Reading::kNumber},
    {kIGain, 1, "i_gain", kWritable, 0, 254, 0, Reading::kNumber},
    {kPGain, 1, "p_gain", kWritable, 0, 254, 32, Reading::kNumber},
    {kGoalPosition, 2, "goal_position", kWritable, 0, kMaxPosition, 0, Reading::kPosition},
    {kMovingSpeed, 2, "moving_speed", kWritable, 0, 1023, 0, Reading::kGoalSpeed},
    {kTorqueLimit, 2, "torque_limit", kWritable, 0, 1023, 1023, Reading::kTorque},
    {kPresentPosition, 2, "present_position", kReadOnly, 0, 0xFFFF, 0, Reading::kPosition},
    {kPresentSpeed, 2, "present_speed", kReadOnly, 0, 0xFFFF, 0, Reading::kSpeed},
    {kPresentLoad, 2, "present_load", kReadOnly, 0, 0xFFFF, 0, Reading::kLoad},
    {kPresentVoltage, 1, "present_voltage", kReadOnly, 0, 0xFF, 0, Reading::kVoltage},
    {kPresentTemperature, 1, "present_temperature", kReadOnly, 0, 0xFF, 0, Reading::kTemperature},
    {kRegistered, 1, "registered", kReadOnly, 0, 0xFF, 0, Reading::kYesNo},
    {kReserved, 1, "reserved", kReadOnly, 0, 0xFF, 0, Reading::kNumber},
    {kMoving, 1, "moving", kReadOnly, 0, 0xFF, 0, Reading::kYesNo},
    {kLock, 1, "lock", kWritable, 0, 1, 0, Reading::kYesNo},
    {kPunch, 2, "punch", kWritable, 0, 1023, 32, Reading::kNumber},
};

}  // namespace

std::span<const Register> control_table() { return kRegisters; }

// The whole name must match, case included: "id" finds its row, "ID" gives null.
const Register *find_register(std::string_view name) {
  const auto found = std::find_if(std::begin(kRegisters), std::end(kRegisters),
                                  [name](const Register &reg) { return reg.name == name; });
  return found == std::end(kRegisters) ? nullptr : &*found;
}

// Looks up the register covering the address, then drops it unless it starts there: for
// model_number, 0 finds the row and 1, its second byte, gives null.
const Register *register_at(std::size_t address) {
  const Register *reg = register_holding(address);
  return reg != nullptr && reg->address == address ? reg : nullptr;
}

const Register *register_holding(std::size_t address) {
  const auto found =
      std::find_if(std::begin(kRegisters), std::end(kRegisters), [address](const Register &reg) {
        // The end is exclusive: goal_position, 2 bytes at 30, matches 30 and 31 but not 32.
        return reg.address <= address && address < reg.address + reg.size;
      });
  return found == std::end(kRegisters) ? nullptr : &*found;
}

}  // namespace servo_registers
