/*
 * Moves bytes through the simulated line in stages: from_client and to_client put them on wire_
 * with a start and an end, due() takes finished groups of overlapping bytes into received_, and
 * from there through held_ to the client. Garbled answers are counted as bytes are placed, while
 * the bytes a collision turns into are worked out only when the group is received. next_due()
 * tells when due() is worth calling again.
 */
#include "client_link.h"

#include <algorithm>

namespace vsb {

namespace {

constexpr int kBitsPerByte = 10;  // 8N1

// The start of the USB frame after the one `now` falls in.
Clock::time_point next_frame(Clock::time_point now) {
  // The division drops the part of a frame already gone: 5.3 ms gives 5 and so 6 ms, and exactly 5
  // ms also gives 6 ms.
  const auto frames = now.time_since_epoch() / ClientLink::kUsbFrame;
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(ClientLink::kUsbFrame * (frames + 1)));
}

}  // namespace

// Whole nanoseconds: 115200 baud gives 8680 ns a bit, 86.8 us a byte. At zero, bytes start and end
// at once and so never overlap.
Clock::duration ClientLink::bit_time(std::uint32_t baud) const {
  if (!adapter_.wire || baud == 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(1'000'000'000 / baud));
}

ClientLink::FromClient ClientLink::from_client(std::uint8_t value, Clock::time_point now,
                                               std::uint32_t baud) {
  bit_ = bit_time(baud);
  // Answers through by `now` cannot meet a byte that starts at `now` or later.
  std::erase_if(answers_, [now](const AnswerOnWire &answer) { return answer.end <= now; });
  const Clock::time_point start =
      std::max(adapter_.usb_frames ? next_frame(now) : now, client_free_);
  // Advanced even if the byte collides, so the client's bytes never overlap each other. With USB
  // frames at 1,000,000 baud, two bytes read at 5.3 ms take 6.00 to 6.01 and 6.01 to 6.02 ms.
  client_free_ = start + kBitsPerByte * bit_;
  const Met met = place({start, client_free_, value, kClient});
  if (met.anything) return {std::nullopt, met.garbled_answers};
  return {client_free_, 0};
}

std::size_t ClientLink::to_client(std::span<const std::uint8_t> bytes, Clock::time_point ready,
                                  std::uint32_t baud) {
  bit_ = bit_time(baud);
  // Counts from 1, so no answer shares its number with kClient.
  const std::uint64_t number = ++answers_sent_;
  const Clock::duration each = kBitsPerByte * bit_;
  // Listed before its bytes are placed, because garble() has to find it if one of them meets
  // another byte.
  answers_.push_back({number, ready + static_cast<int>(bytes.size()) * each, false});
  std::size_t garbled = 0;
  Clock::time_point at = ready;
  for (const std::uint8_t value : bytes) {
    garbled += place({at, at + each, value, number}).garbled_answers;
    at += each;
  }
  return garbled;
}

ClientLink::Met ClientLink::place(const OnWire &byte) {
  Met met;
  // wire_ is sorted by start, so the search ends at the first byte that starts too late. Bytes
  // that only touch, one ending as the other starts, do not collide.
  for (const OnWire &other : wire_) {
    if (other.start >= byte.end) break;
    if (other.end <= byte.start) continue;
    met.anything = true;
    met.garbled_answers += garble(other.answer);
  }
  if (met.anything) met.garbled_answers += garble(byte.answer);
  // After the bytes that start with it: two with no time on the wire keep their order.
  const auto after = std::upper_bound(
      wire_.begin(), wire_.end(), byte.start,
      [](Clock::time_point start, const OnWire &other) { return start < other.start; });
  wire_.insert(after, byte);
  return met;
}

std::size_t ClientLink::garble(std::uint64_t answer) {
  const auto found = std::find_if(answers_.begin(), answers_.end(),
                                  [answer](const AnswerOnWire &a) { return a.number == answer; });
  // An answer counts once however many of its bytes are hit; the client's bytes have no entry and
  // count 0.
  if (found == answers_.end() || found->garbled) return 0;
  found->garbled = true;
  return 1;
}

ClientLink::Overlap ClientLink::first_overlap() const {
  if (wire_.empty()) return {0, {}};
  std::size_t count = 1;
  Clock::time_point end = wire_.front().end;
  // Overlap is followed as a chain: bytes at 0-10, 5-15 and 12-22 form one group of three, though
  // the first and last never meet.
  while (count < wire_.size() && wire_[count].start < end) {
    end = std::max(end, wire_[count].end);
    ++count;
  }
  // The receiver may still be taking a byte it began in a collision.
  return {count, count > 1 ? end + kBitsPerByte * bit_ : end};
}

void ClientLink::receive(const Overlap &overlap) {
  // Inserted by time, because due() relies on the front of received_ being the earliest.
  const auto arrive = [this](ReceivedByte byte) {
    const auto after = std::upper_bound(
        received_.begin(), received_.end(), byte.at,
        [](Clock::time_point at, const ReceivedByte &other) { return at < other.at; });
    received_.insert(after, byte);
  };
  const OnWire &first = wire_.front();
  if (overlap.count == 1) {
    // An adapter that does not echo leaves out the client's own bytes, as they were sent.
    if (first.answer != kClient || adapter_.echo) arrive({first.end, first.value});
  } else {
    // Echo plays no part in a collision: whatever the receiver makes of the line arrives, the
    // client's share included.
    std::vector<LineByte> line;
    for (std::size_t i = 0; i < overlap.count; ++i)
      line.push_back({wire_[i].start, wire_[i].value});
    for (const ReceivedByte &byte : receive_line(line, bit_)) arrive(byte);
  }
  wire_.erase(wire_.begin(), wire_.begin() + static_cast<std::ptrdiff_t>(overlap.count));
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
  // The timer runs from the first held byte, and later ones do not restart it. A full packet
  // leaves without waiting for it.
  if (held_.empty()) held_since_ = at;
  held_.push_back(value);
  if (held_.size() == kAdapterPacketBytes) {
    out.insert(out.end(), held_.begin(), held_.end());
    held_.clear();
  }
}

std::vector<std::uint8_t> ClientLink::due(Clock::time_point now) {
  for (Overlap first = first_overlap(); first.count > 0 && first.received_by <= now;
       first = first_overlap()) {
    receive(first);
  }
  std::vector<std::uint8_t> out;
  // Replays arrivals and flushes in time order, however late the call. With 16 ms latency, bytes
  // at 0 and 10 ms leave at 16 ms, while one arriving at 16 ms starts a new batch due at 32 ms.
  for (;;) {
    const auto flush = flush_at();
    if (!received_.empty() && received_.front().at <= now &&
        (!flush || received_.front().at < *flush)) {
      hold(received_.front().value, received_.front().at, out);
      received_.pop_front();
    } else if (flush && *flush <= now) {
      out.insert(out.end(), held_.begin(), held_.end());
      held_.clear();
    } else {
      return out;
    }
  }
}

void ClientLink::drop_held() {
  held_.clear();
  received_.clear();
}

// The earliest of the three stages. A call of due() at that time may still return nothing, as when
// a byte only moves into held_; the flush time then comes next.
std::optional<Clock::time_point> ClientLink::next_due() const {
  std::optional<Clock::time_point> next = flush_at();
  const auto earliest = [&next](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  if (!received_.empty()) earliest(received_.front().at);
  if (const Overlap first = first_overlap(); first.count > 0) earliest(first.received_by);
  return next;
}

}  // namespace vsb
