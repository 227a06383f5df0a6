// The motion model: while torque is on, the present position moves towards the goal at the
// moving speed (0 = the maximum), in whole counts, carrying the fraction of a count over.
#pragma once

#include <chrono>
#include <cstdint>

#include "control_table.h"

namespace vsb {

using Clock = std::chrono::steady_clock;

// Counts per second times 1000 for a moving speed register value (1023 ~ 7961 counts/s).
std::int64_t millicounts_per_second(std::uint16_t moving_speed);

class Motion {
 public:
  explicit Motion(Clock::time_point now) : last_(now) {}

  // Moves the present position for the time since the last call and updates present speed
  // and moving. A goal reached is exactly the goal.
  void advance(ControlTable &table, Clock::time_point now);
  // Drops the carried fraction, for a present position set from outside.
  void restart() { carry_ = 0; }

 private:
  Clock::time_point last_;
  std::int64_t carry_ = 0;  // travelled but not yet a whole count, in 1e-9 counts
};

}  // namespace vsb
