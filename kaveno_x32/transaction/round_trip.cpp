/*
 * Keeps a smoothed mean of the time beyond the wire and its variation. Answers in time move both
 * up or down, late ones can only raise them, and allowance() reads the two together.
 */
#include "round_trip.h"

#include <algorithm>

namespace kaveno::transaction {

namespace {

RoundTripEstimate::Duration abs(RoundTripEstimate::Duration duration) {
  return duration < RoundTripEstimate::Duration::zero() ? -duration : duration;
}

}  // namespace

// Gains of 1/8 for the mean and 1/4 for the variation.
void RoundTripEstimate::answered(Duration excess) {
  if (!mean_) {
    mean_ = excess;
    variation_ = excess / 2;
    return;
  }
  // Uses the old mean, so it must come before the mean's update: mean 8 ms, variation 4 ms and an
  // answer at 16 ms give 5 ms, then a mean of 9 ms.
  variation_ = (3 * variation_ + abs(*mean_ - excess)) / 4;
  mean_ = (7 * *mean_ + excess) / 8;
}

void RoundTripEstimate::late(Duration excess) {
  mean_ = std::max(mean_.value_or(Duration::zero()), excess);
  variation_ = std::max(variation_, excess / 2);
}

std::optional<RoundTripEstimate::Duration> RoundTripEstimate::allowance() const {
  if (!mean_) return std::nullopt;
  return *mean_ + 4 * variation_;
}

}  // namespace kaveno::transaction
