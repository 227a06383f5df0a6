// The sync-write block that sets the goal positions of servos 1 to 5 in one call.
#pragma once

#include <array>
#include <cstdint>

#include "servo_table.h"

// First register (goal_position), bytes per servo (2), then for each servo its id and
// its goal, low byte first.
using GoalBlock = std::array<std::uint8_t, 2 + 3 * kServoCount>;

GoalBlock goal_block(const PerServo<std::uint16_t> &goals);
