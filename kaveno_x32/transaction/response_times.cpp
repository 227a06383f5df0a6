/*
 * Sizes the wait for one answer as the longer of a fixed floor and the wire time plus what earlier
 * answers taught. The outcomes feed back into it: answered() and late_answer() move the estimate,
 * while unanswered() uses up patience and drops the servo's grace. time_out() and late_horizon()
 * only read that state.
 */
#include "response_times.h"

#include <algorithm>

namespace kaveno::transaction {

ResponseTimes::Duration ResponseTimes::allowance() const {
  const auto learned = estimate_.allowance();
  if (learned) return *learned;
  if (patient_requests_left_ > 0) return kSlowAdapterLatency + kMaxReturnDelay;
  return Duration::zero();
}

ResponseTimes::Duration ResponseTimes::time_out(std::optional<std::uint8_t> id,
                                                std::size_t request_bytes, std::size_t answer_bytes,
                                                std::uint32_t baud) const {
  const Duration floor =
      response_time(request_bytes, answer_bytes, baud, published_latency_, extra_);
  // Both sides include the wire, the margin and extra_, so the larger of return delay plus
  // published latency and the allowance decides: on a new handle with nothing published, 16.508 ms
  // beats 0.508 ms.
  const Duration learned =
      wire_time(request_bytes + answer_bytes, baud) + allowance() + kResponseMargin + extra_;
  // Until the handle has heard anything, every servo may be there.
  const bool patient = !estimate_.allowance() && patient_requests_left_ > 0;
  const bool present = id && presence_[*id] == Presence::kAnswered;
  return std::max(floor, learned) +
         (patient || present ? Duration(kPresentGrace) : Duration::zero());
}

ResponseTimes::Duration ResponseTimes::late_horizon() const {
  return Duration(saw_late_answer_ ? kLateHorizonAfterLate : kLateHorizon) + extra_;
}

void ResponseTimes::answered(std::optional<std::uint8_t> id, Duration round_trip, Duration wire) {
  if (id) presence_[*id] = Presence::kAnswered;
  estimate_.answered(std::max(Duration::zero(), round_trip - wire));
}

void ResponseTimes::unanswered(std::optional<std::uint8_t> id) {
  if (id) presence_[*id] = Presence::kUnanswered;
  // Any estimate, even one from a late answer, ends the countdown.
  if (!estimate_.allowance() && patient_requests_left_ > 0) --patient_requests_left_;
}

void ResponseTimes::late_answer(Duration excess) {
  saw_late_answer_ = true;
  estimate_.late(std::max(Duration::zero(), excess));
}

}  // namespace kaveno::transaction
