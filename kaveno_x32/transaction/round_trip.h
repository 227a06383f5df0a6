// What the adapter and the servos add to a round trip beyond the bytes' time on the wire,
// learned from the answers a handle sees, as TCP sizes its retransmission time-out: a
// smoothed mean and its variation.
#pragma once

#include <chrono>
#include <optional>

namespace kaveno::transaction {

class RoundTripEstimate {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // An answer came `excess` later than its bytes alone would take.
  void answered(Duration excess);
  // An answer came this late after its request had been given up on: the adapter is at
  // least that slow, from now on.
  void late(Duration excess);

  // How long to allow beyond the wire: the mean plus four times its variation. Nothing
  // before the first answer.
  std::optional<Duration> allowance() const;

 private:
  std::optional<Duration> mean_;
  Duration variation_{};
};

}  // namespace kaveno::transaction
