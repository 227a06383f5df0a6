/*
 * Computes the deadlines of single requests and of rounds, and the pace at which a round's
 * requests go out. TimeOuts keeps what the handle has learned: the estimate beyond the wire, the
 * patience left and which servos answered last. Reported outcomes change that state, and every
 * later time-out and late horizon follows from it. RoundPace holds only the plan of one round.
 */
#include "time_outs.h"

#include <algorithm>

namespace kaveno::transaction {

std::chrono::microseconds wire_time(std::size_t bytes, std::uint32_t baud) {
  const std::uint64_t bits = std::uint64_t{bytes} * 10;
  // Adding baud - 1 rounds up: 10 bytes at 57600 baud take 1737 us, not 1736. baud must not be
  // zero.
  return std::chrono::microseconds((bits * 1'000'000 + baud - 1) / baud);
}

Clock::duration beyond_wire(Clock::time_point wire_done, Clock::time_point now) {
  return std::max(Clock::duration::zero(), now - wire_done);
}

namespace {

Clock::duration spacing(std::size_t exchange_bytes, std::uint32_t baud) {
  return wire_time(exchange_bytes, baud) + kMaxReturnDelay + kRoundMargin;
}

}  // namespace

Clock::duration repeat_extra(int repeat, std::size_t count, Clock::duration answer_window,
                             Clock::duration budget) {
  // Only the last repeat can go one at a time. With a window of 25 ms, four requests fit in a
  // budget of 100 ms and wait 25 ms each; five do not and get 3 ms. Repeat 0 adds nothing.
  if (repeat == kRepeats && static_cast<Clock::rep>(count) * answer_window <= budget) {
    return answer_window;
  }
  return repeat * Clock::duration(kUsbFrame);
}

std::size_t requests_within(Clock::duration budget, std::size_t exchange_bytes,
                            std::uint32_t baud) {
  // The division rounds down: 20 bytes at 1000000 baud are spaced 808 us, so 10 ms hold 12
  // requests. A budget below one spacing still yields one.
  return std::max<std::size_t>(static_cast<std::size_t>(budget / spacing(exchange_bytes, baud)), 1);
}

RoundPace::RoundPace(std::size_t exchange_bytes, std::uint32_t baud, Clock::time_point start,
                     Clock::duration extra)
    : wire_(wire_time(exchange_bytes, baud)),
      spacing_(spacing(exchange_bytes, baud) + extra),
      planned_(start) {}

RoundPace::Sent RoundPace::going_out(Clock::time_point at) {
  // With a spacing of 808 us and a plan of 0, going out at 30 us keeps the next at 808 us; going
  // out at 200 us moves it to 958 us.
  planned_ = std::max(planned_ + spacing_, at + spacing_ - kRoundMargin / 2);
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
  // Both deadlines share the same time past the wire and differ only in the answer bytes counted,
  // so a silent servo is noticed before a whole answer would be due.
  return {.wire_done = sent + wire,
          .first_byte = transport::Deadline(past + wire_time(request_bytes + 1, baud)),
          .whole = transport::Deadline(past + wire)};
}

Clock::duration TimeOuts::round_time_out(std::size_t exchange_bytes, std::uint32_t baud) const {
  return wire_time(exchange_bytes, baud) + kResponseMargin + extra_ +
         std::max({Clock::duration(kMaxReturnDelay + published_latency_), allowance(),
                   Clock::duration(kSlowAdapterLatency + kMaxReturnDelay)});
}

void TimeOuts::heard_nothing_held() {
  // Once an answer has been learned from, patience is over anyway. Otherwise this shortens the
  // next late horizon from 255 ms to 20 ms, before extra_.
  if (!beyond_wire_.allowance()) patient_requests_left_ = 0;
}

Clock::duration TimeOuts::late_horizon() const {
  if (patient()) return Clock::duration(kLongestAdapterLatency) + extra_;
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
  // One step for the whole round, however many ids it had; otherwise a single round of five silent
  // servos would use up all patience.
  if (patient()) --patient_requests_left_;
}

void TimeOuts::answered_late(Clock::duration beyond) {
  saw_late_answer_ = true;
  beyond_wire_.answered_late(beyond);
}

Clock::duration TimeOuts::past_wire(std::optional<std::uint8_t> id) const {
  const bool grace = patient() || (id && answered_[*id]);
  // Takes the larger, not the sum, because a learned allowance already contains the return delay
  // and the adapter's latency.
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
