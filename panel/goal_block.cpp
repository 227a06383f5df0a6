/*
 * Packs the goals into the byte layout of one sync write.
 */
#include "goal_block.h"

#include "registers.h"

GoalBlock goal_block(const PerServo<std::uint16_t> &goals) {
  GoalBlock block{servo_registers::kGoalPosition, 2};
  for (int id = 1; id <= kServoCount; ++id) {
    // Two head bytes, then three per servo: id 1 starts at index 2, id 5 at 14.
    const int entry = 2 + 3 * (id - 1);
    block[entry] = static_cast<std::uint8_t>(id);
    block[entry + 1] = static_cast<std::uint8_t>(goals[id] & 0xFF);
    block[entry + 2] = static_cast<std::uint8_t>(goals[id] >> 8);
  }
  return block;
}
