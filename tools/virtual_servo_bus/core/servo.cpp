/*
 * Carries out instructions on one simulated servo by changing its control table and then advancing
 * its motion, so that the new values count from `now`. A write is checked by the table before a
 * byte is stored; a registered write is checked, kept aside, and later passed by action() through
 * the same write(). Pokes, resets and power cycles bypass that check and restart the motion.
 */
#include "servo.h"

#include "packet.h"

namespace vsb {

namespace {

// Whether a write overlaps the two-byte field at field_address. For a field at 30, one byte
// written at 31 counts (31 <= 31, 30 < 32), one at 32 does not.
bool touches(std::uint8_t address, std::size_t count, std::uint8_t field_address) {
  return address <= field_address + 1 && field_address < address + count;
}

}  // namespace

bool Servo::hears(std::uint32_t line_baud) const {
  return reg::within_tolerance(line_baud, reg::baud_rate(table_.byte(reg::kBaudRate)));
}

Clock::duration Servo::return_delay() const {
  // Each unit of the register is 2 µs: 250 gives 500 µs.
  return std::chrono::microseconds(2 * table_.byte(reg::kReturnDelay));
}

std::uint8_t Servo::alarm_bits() const {
  const std::uint8_t voltage = table_.byte(reg::kPresentVoltage);
  const bool voltage_off =
      voltage < table_.byte(reg::kMinVoltage) || voltage > table_.byte(reg::kMaxVoltage);
  const bool hot = table_.byte(reg::kPresentTemperature) > table_.byte(reg::kTemperatureLimit);
  return static_cast<std::uint8_t>((voltage_off ? KV_STATUS_INPUT_VOLTAGE : 0) |
                                   (hot ? KV_STATUS_OVERHEATING : 0));
}

Servo::Servo(std::uint8_t id, std::uint16_t position, Clock::time_point now)
    : table_(id, position), motion_(now) {}

void Servo::poke(std::uint8_t address, std::span<const std::uint8_t> bytes, Clock::time_point now) {
  // The time up to `now` is moved under the old values, before the poke replaces them.
  advance(now);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    table_.set_byte(static_cast<std::uint8_t>(address + i), bytes[i]);
  }
  motion_.restart();
  advance(now);
}

std::uint8_t Servo::write(std::uint8_t address, std::span<const std::uint8_t> data,
                          Clock::time_point now) {
  const std::uint8_t error = table_.check_write(address, data);
  if (error != 0) return error;
  table_.write(address, data);
  // Servos of this series switch torque on when given a goal.
  if (touches(address, data.size(), reg::kGoalPosition)) table_.set_byte(reg::kTorqueEnable, 1);
  advance(now);
  return 0;
}

std::uint8_t Servo::register_write(std::uint8_t address, std::span<const std::uint8_t> data) {
  const std::uint8_t error = table_.check_write(address, data);
  if (error != 0) return error;
  // The bytes are copied, and a second registered write replaces the first.
  pending_ = PendingWrite{address, {data.begin(), data.end()}};
  table_.set_byte(reg::kRegistered, 1);
  return 0;
}

std::uint8_t Servo::action(Clock::time_point now) {
  if (!pending_) return KV_STATUS_INSTRUCTION;
  const PendingWrite pending = std::move(*pending_);
  // Cleared before write() checks the data again, so a pending write is used up even when it is
  // then refused.
  pending_.reset();
  table_.set_byte(reg::kRegistered, 0);
  return write(pending.address, pending.data, now);
}

void Servo::factory_reset(Clock::time_point now) {
  pending_.reset();
  table_.factory_reset();
  motion_.restart();
  advance(now);
}

void Servo::power_cycle(Clock::time_point now) {
  pending_.reset();
  table_.power_on();
  motion_.restart();
  advance(now);
}

}  // namespace vsb
