// How long the adapter and the servos take beyond the bytes' time on the wire, estimated from
// the answers a handle sees as TCP sizes its retransmission time-out: a smoothed mean and its
// variation.
#pragma once

#include <optional>

#include "deadline.h"

namespace kaveno::transaction {

class TimeBeyondWire {
 public:
  // An answer came `beyond` later than its bytes alone would take.
  void answered(Clock::duration beyond);
  // An answer came `beyond` its wire time after its request had been given up on: the
  // adapter is at least that slow, from now on.
  void answered_late(Clock::duration beyond);

  // How long to allow: the mean plus four times its variation. Nothing before the first answer.
  std::optional<Clock::duration> allowance() const {
    if (!mean_) return std::nullopt;
    return *mean_ + 4 * variation_;
  }

 private:
  std::optional<Clock::duration> mean_;
  Clock::duration variation_{};
};

}  // namespace kaveno::transaction
