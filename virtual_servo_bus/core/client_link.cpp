/*
 * Times the bytes that pass between client and servos. Both directions go through transmit(),
 * which works out when each byte has crossed the wire and queues in wire_ those the adapter hears.
 * due() moves queued bytes through the latency hold to the client, and next_due() tells when to
 * call it again.
 */
#include "client_link.h"

#include <algorithm>

namespace vsb {

namespace {

// 10 bits a byte (8N1) at `baud`; nothing when the wire is not simulated.
Clock::duration byte_time(bool wire, std::uint32_t baud) {
  // At 1000000 baud a byte takes 10000 ns. A baud rate of 0 must not reach the division.
  if (!wire || baud == 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(10'000'000'000 / baud));
}

}  // namespace

Clock::time_point ClientLink::from_client(std::span<const std::uint8_t> bytes,
                                          Clock::time_point now, std::uint32_t baud) {
  // Without echo the bytes still occupy the line, but none is queued for the client.
  return transmit(bytes, std::max(now, line_free_), baud, adapter_.echo);
}

void ClientLink::to_client(std::span<const std::uint8_t> bytes, Clock::time_point ready,
                           std::uint32_t baud) {
  transmit(bytes, std::max(ready, line_free_), baud, true);
}

Clock::time_point ClientLink::transmit(std::span<const std::uint8_t> bytes, Clock::time_point start,
                                       std::uint32_t baud, bool heard_by_adapter) {
  const Clock::duration each = byte_time(adapter_.wire, baud);
  Clock::time_point at = start;
  for (const std::uint8_t value : bytes) {
    at += each;
    if (!heard_by_adapter) continue;
    // Kept in time order: a delayed answer may still be due when later bytes are sent.
    const auto place =
        std::upper_bound(wire_.begin(), wire_.end(), at,
                         [](Clock::time_point t, const TimedByte &b) { return t < b.at; });
    // upper_bound places a byte after those with the same time, so bytes sent with no wire time
    // keep their order.
    wire_.insert(place, TimedByte{at, value});
  }
  if (adapter_.wire) line_free_ = at;
  return at;
}

std::optional<Clock::time_point> ClientLink::flush_at() const {
  if (held_.empty()) return std::nullopt;
  return held_since_ + adapter_.latency;
}

void ClientLink::hold(std::uint8_t value, Clock::time_point at, std::vector<std::uint8_t> &out) {
  if (adapter_.latency <= Clock::duration::zero()) {
    out.push_back(value);
    return;
  }
  if (held_.empty()) held_since_ = at;
  held_.push_back(value);
  if (held_.size() == kAdapterPacketBytes) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
  }
}

std::vector<std::uint8_t> ClientLink::due(Clock::time_point now) {
  std::vector<std::uint8_t> out;
  for (;;) {
    const auto flush = flush_at();
    // The strict comparison puts a byte due exactly at the flush into the next batch. Working in
    // time order groups bytes alike however late the call comes.
    if (!wire_.empty() && wire_.front().at <= now && (!flush || wire_.front().at < *flush)) {
      hold(wire_.front().value, wire_.front().at, out);
      wire_.pop_front();
    } else if (flush && *flush <= now) {
      out.insert(out.end(), held_.begin(), held_.end());
      held_.clear();
    } else {
      return out;
    }
  }
}

std::optional<Clock::time_point> ClientLink::next_due() const {
  std::optional<Clock::time_point> next = flush_at();
  // This may be only the time a byte enters the hold, when due() still returns nothing.
  if (!wire_.empty() && (!next || wire_.front().at < *next)) next = wire_.front().at;
  return next;
}

}  // namespace vsb
