/*
 * Advances the position register by integer arithmetic on the time elapsed since the last call.
 * Millicounts per second times microseconds gives travel in billionths of a count: whole counts go
 * into the table, and the remainder waits in carry_, so frequent short calls still add up to
 * movement.
 */
#include "motion.h"

#include <algorithm>

namespace vsb {

namespace {

constexpr std::int64_t kNanocountsPerCount = 1'000'000'000;
constexpr std::int64_t kMaxMillicountsPerSecond = 8'000'000;
// The slowest full sweep takes under 600 s; longer pauses cannot matter.
constexpr std::int64_t kMaxStepMicroseconds = 1'000'000'000;
constexpr std::uint16_t kClockwise = 1024;  // direction bit of the present speed
constexpr std::uint16_t kMaxSpeedValue = 1023;

void set_still(ControlTable &table) {
  table.set_word(reg::kPresentSpeed, 0);
  table.set_byte(reg::kMoving, 0);
}

}  // namespace

std::int64_t millicounts_per_second(std::uint16_t moving_speed) {
  if (moving_speed == 0) return kMaxMillicountsPerSecond;
  return std::int64_t{moving_speed} * 7782;  // 0.114 rpm per unit, 4096 counts per turn
}

void Motion::advance(ControlTable &table, Clock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count();
  // Updated before the early return below, so time spent idle is not travelled once a new goal
  // arrives. The max keeps an earlier `now` from making the same time count twice.
  last_ = std::max(last_, now);
  const std::uint16_t present = table.word(reg::kPresentPosition);
  const std::uint16_t goal = table.word(reg::kGoalPosition);
  if (table.byte(reg::kTorqueEnable) == 0 || present == goal) {
    carry_ = 0;
    set_still(table);
    return;
  }
  const std::uint16_t speed = table.word(reg::kMovingSpeed);
  // At most 8000000 * 1000000000 = 8e15 plus a carry below 1e9, which fits in 64 bits.
  const std::int64_t travel =
      carry_ +
      millicounts_per_second(speed) * std::clamp<std::int64_t>(elapsed, 0, kMaxStepMicroseconds);
  // Speed 100 for 10 ms: 778200 * 10000 = 7782000000, so 7 steps and a carry of 782000000.
  const std::int64_t steps = travel / kNanocountsPerCount;
  const bool upwards = goal > present;
  const std::int64_t distance = upwards ? goal - present : present - goal;
  if (steps >= distance) {
    table.set_word(reg::kPresentPosition, goal);
    carry_ = 0;
    set_still(table);
    return;
  }
  carry_ = travel % kNanocountsPerCount;
  const std::int64_t position = upwards ? present + steps : present - steps;
  table.set_word(reg::kPresentPosition, static_cast<std::uint16_t>(position));
  const std::uint16_t magnitude = speed == 0 ? kMaxSpeedValue : speed;
  table.set_word(reg::kPresentSpeed,
                 static_cast<std::uint16_t>(upwards ? magnitude : magnitude | kClockwise));
  table.set_byte(reg::kMoving, 1);
}

}  // namespace vsb
