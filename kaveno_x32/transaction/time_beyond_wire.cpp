/*
 * Learns the time beyond the wire from each answer; the first one sets the mean and half of it as
 * variation, later ones are blended in.
 */
#include "time_beyond_wire.h"

#include <algorithm>

namespace kaveno::transaction {

namespace {

Clock::duration abs(Clock::duration duration) {
  return duration < Clock::duration::zero() ? -duration : duration;
}

}  // namespace

// Gains of 1/8 for the mean and 1/4 for the variation.
void TimeBeyondWire::answered(Clock::duration beyond) {
  if (!mean_) {
    mean_ = beyond;
    variation_ = beyond / 2;
    return;
  }
  variation_ = (3 * variation_ + abs(*mean_ - beyond)) / 4;
  mean_ = (7 * *mean_ + beyond) / 8;
}

void TimeBeyondWire::answered_late(Clock::duration beyond) {
  // Works without an earlier answer too: a first late one at 40 ms gives mean 40 and variation 20,
  // so an allowance of 120 ms.
  mean_ = std::max(mean_.value_or(Clock::duration::zero()), beyond);
  variation_ = std::max(variation_, beyond / 2);
}

}  // namespace kaveno::transaction
