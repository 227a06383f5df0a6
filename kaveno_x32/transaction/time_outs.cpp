#include "time_outs.h"

#include <algorithm>

#include "packet.h"

namespace kaveno::transaction {

std::chrono::microseconds wire_time(std::size_t bytes, std::uint32_t baud) {
  const std::uint64_t bits = std::uint64_t{bytes} * 10;
  return std::chrono::microseconds((bits * 1'000'000 + baud - 1) / baud);
}

Clock::duration beyond_wire(Clock::time_point wire_done, Clock::time_point now) {
  return std::max(Clock::duration::zero(), now - wire_done);
}

namespace {

// A ping and its answer carry no parameters.
Clock::duration ping_wire(std::uint32_t baud) { return wire_time(2 * protocol::kOverhead, baud); }

Clock::duration ping_spacing(std::uint32_t baud) {
  return ping_wire(baud) + kMaxReturnDelay + kPingMargin;
}

}  // namespace

std::size_t pings_within(Clock::duration budget, std::uint32_t baud) {
  return std::max<std::size_t>(static_cast<std::size_t>(budget / ping_spacing(baud)), 1);
}

PingPace::PingPace(std::uint32_t baud, Clock::time_point start)
    : wire_(ping_wire(baud)), spacing_(ping_spacing(baud)), planned_(start) {}

PingPace::Ping PingPace::going_out(Clock::time_point at) {
  planned_ = std::max(planned_ + spacing_, at + spacing_ - kPingMargin / 2);
  return {.written_by = transport::Deadline(at + spacing_), .wire_done = at + wire_};
}

Clock::duration TimeOuts::time_out(std::optional<std::uint8_t> id, Clock::duration wire) const {
  return wire + past_wire(id);
}

AnswerDue TimeOuts::answer_due(std::optional<std::uint8_t> id, std::size_t request_bytes,
                               std::size_t answer_bytes, std::uint32_t baud,
                               Clock::time_point sent) const {
  const Clock::duration wire = wire_time(request_bytes + answer_bytes, baud);
  const Clock::time_point past = sent + past_wire(id);
  return {.wire_done = sent + wire,
          .first_byte = transport::Deadline(past + wire_time(request_bytes + 1, baud)),
          .whole = transport::Deadline(past + wire)};
}

transport::Deadline TimeOuts::round_due(Clock::time_point last_sent, std::uint32_t baud) const {
  return transport::Deadline(
      last_sent + ping_wire(baud) + kResponseMargin + extra_ +
      std::max({Clock::duration(kMaxReturnDelay + published_latency_), allowance(),
                Clock::duration(kSlowAdapterLatency + kMaxReturnDelay)}));
}

Clock::duration TimeOuts::late_horizon() const {
  return Clock::duration(saw_late_answer_ ? kLateHorizonAfterLate : kLateHorizon) + extra_;
}

void TimeOuts::answered(std::optional<std::uint8_t> id, Clock::duration beyond) {
  if (id) answered_.set(*id);
  beyond_wire_.answered(beyond);
}

void TimeOuts::unanswered(std::optional<std::uint8_t> id) {
  if (id) answered_.reset(*id);
  if (patient()) --patient_requests_left_;
}

void TimeOuts::unanswered(std::span<const std::uint8_t> ids) {
  for (const std::uint8_t id : ids) answered_.reset(id);
  if (patient()) --patient_requests_left_;
}

void TimeOuts::answered_late(Clock::duration beyond) {
  saw_late_answer_ = true;
  beyond_wire_.answered_late(beyond);
}

Clock::duration TimeOuts::past_wire(std::optional<std::uint8_t> id) const {
  const bool grace = patient() || (id && answered_[*id]);
  return kResponseMargin + extra_ +
         std::max(Clock::duration(kMaxReturnDelay + published_latency_), allowance()) +
         (grace ? Clock::duration(kPresentGrace) : Clock::duration::zero());
}

bool TimeOuts::patient() const { return !beyond_wire_.allowance() && patient_requests_left_ > 0; }

Clock::duration TimeOuts::allowance() const {
  if (const auto learned = beyond_wire_.allowance()) return *learned;
  return patient() ? Clock::duration(kSlowAdapterLatency + kMaxReturnDelay)
                   : Clock::duration::zero();
}

}  // namespace kaveno::transaction
