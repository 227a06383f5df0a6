#include "client_link.h"

#include <algorithm>

namespace vsb {

namespace {

// 10 bits a byte (8N1) at `baud`; nothing when the wire is not simulated.
Clock::duration byte_time(bool wire, std::uint32_t baud) {
  if (!wire || baud == 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(10'000'000'000 / baud));
}

}  // namespace

ClientLink::FromClient ClientLink::from_client(std::uint8_t value, Clock::time_point now,
                                               std::uint32_t baud) {
  const Clock::duration each = byte_time(adapter_.wire, baud);
  const Clock::time_point start = std::max(now, client_free_);
  if (adapter_.wire) client_free_ = start + each;
  while (!answers_.empty() && answers_.front().end <= start) answers_.pop_front();
  if (garble_answers(start, start + each)) return {std::nullopt, true};
  if (!answers_.empty() && answers_.front().start < start + each) return {std::nullopt, false};
  const std::span<const std::uint8_t> byte(&value, 1);
  return {adapter_.echo ? transmit(byte, start, baud, 0) : start + each, false};
}

bool ClientLink::garble_answers(Clock::time_point start, Clock::time_point end) {
  bool whole = false;
  for (AnswerOnWire &answer : answers_) {
    if (answer.start >= end || answer.end <= start || answer.garbled) continue;
    answer.garbled = true;
    whole = true;
    std::erase_if(wire_, [&](const TimedByte &b) { return b.answer == answer.number; });
  }
  return whole;
}

void ClientLink::to_client(std::span<const std::uint8_t> bytes, Clock::time_point ready,
                           std::uint32_t baud) {
  const Clock::time_point start = std::max(ready, answers_free_);
  const std::uint64_t number = ++answers_sent_;
  const Clock::time_point end = transmit(bytes, start, baud, number);
  if (!adapter_.wire) return;
  answers_free_ = end;
  answers_.push_back({number, start, end, false});
}

Clock::time_point ClientLink::transmit(std::span<const std::uint8_t> bytes, Clock::time_point start,
                                       std::uint32_t baud, std::uint64_t answer) {
  const Clock::duration each = byte_time(adapter_.wire, baud);
  Clock::time_point at = start;
  for (const std::uint8_t value : bytes) {
    at += each;
    // Kept in time order: a delayed answer may still be due when later bytes are sent.
    const auto place =
        std::upper_bound(wire_.begin(), wire_.end(), at,
                         [](Clock::time_point t, const TimedByte &b) { return t < b.at; });
    wire_.insert(place, TimedByte{at, value, answer});
  }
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
  if (!wire_.empty() && (!next || wire_.front().at < *next)) next = wire_.front().at;
  return next;
}

}  // namespace vsb
