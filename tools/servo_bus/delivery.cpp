#include "delivery.h"

#include <array>

#include "status_return_level.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

// What servo `id` holds in `reg` after a write it did not answer, at status return level
// `after` (found after the write); `before` is the level the write was sent at.
Delivery judge_unanswered(ServoPort &port, std::uint8_t id, const sr::Register &reg,
                          std::uint16_t value, const Outcome &written, std::uint8_t before,
                          std::uint8_t after) {
  if (reg.address == sr::kStatusReturnLevel) {
    // Finding the level read the register back (or found a servo that no longer reads).
    return {after == value ? Delivery::kReadBack : Delivery::kNotTaken, written, before, after};
  }
  if (after == kAnswersPings) return {Delivery::kUnconfirmed, written, before, std::nullopt};
  std::array<std::uint8_t, 2> bytes{};
  const Outcome read = port.read(id, reg.address, std::span(bytes).first(reg.size));
  if (!read.ok) return {Delivery::kFailed, read, before, std::nullopt};
  const std::uint16_t held = sr::value_in(reg, reg.address, bytes);
  return {held == value ? Delivery::kReadBack : Delivery::kNotTaken, written, before, held};
}

}  // namespace

Delivery deliver_write(ServoPort &port, std::uint8_t id, const sr::Register &reg,
                       std::uint16_t value) {
  const AnswerLevel before = port.answer_level(id);
  if (!before.level) return {Delivery::kNotSent, before.outcome, kAnswersEverything, std::nullopt};
  const Outcome written = port.write(id, reg.address, reg.size, value, status_at(*before.level));
  if (written.ok && *before.level == kAnswersEverything) {
    return {Delivery::kAnswered, written, *before.level, std::nullopt};
  }
  // Refused, or never sent: nothing to look at. A status that did not come, or none
  // awaited: the servo's level after the write says how to find out.
  if (!written.ok && (written.word & KV_ERR_TIMEOUT) == 0) {
    return {Delivery::kFailed, written, *before.level, std::nullopt};
  }
  const AnswerLevel after = port.answer_level(id);
  if (!after.level) return {Delivery::kFailed, after.outcome, *before.level, std::nullopt};
  return judge_unanswered(port, id, reg, value, written, *before.level, *after.level);
}

std::optional<std::string> locked_eeprom(ServoPort &port, std::uint8_t id, const sr::Register &reg,
                                         std::uint16_t value) {
  const bool unlock = reg.address == sr::kLock && value == 0;
  if (reg.address >= sr::kEepromEnd && !unlock) return std::nullopt;
  std::array<std::uint8_t, 1> lock{};
  if (!port.read(id, sr::kLock, lock).ok || lock[0] == 0) return std::nullopt;
  return "its EEPROM is locked (lock = 1); only a power cycle unlocks it";
}

}  // namespace servo_bus
