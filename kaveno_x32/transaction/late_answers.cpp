#include "late_answers.h"

#include <algorithm>
#include <utility>

namespace kaveno::transaction {

void LateAnswers::add(const Request &request, const Expected &expected, Clock::time_point sent,
                      Clock::time_point until, Clock::duration wire) {
  const auto now = Clock::now();
  for (std::size_t i = count_; i-- > 0;) {
    if (open_[i].until <= now) close(i);
  }
  if (count_ == kCapacity) {
    // Full: the window that closes first makes room.
    const auto first = std::min_element(
        open_.begin(), open_.end(), [](const auto &a, const auto &b) { return a.until < b.until; });
    close(static_cast<std::size_t>(first - open_.begin()));
  }
  open_[count_++] = Unanswered{request, expected, sent, until, wire};
}

void LateAnswers::close(std::size_t index) { open_[index] = open_[--count_]; }

bool LateAnswers::any_open() const {
  if (count_ == 0) return false;
  const auto now = Clock::now();
  return std::any_of(open_.begin(), open_.begin() + static_cast<std::ptrdiff_t>(count_),
                     [now](const Unanswered &u) { return u.until > now; });
}

std::optional<LateAnswers::Clock::time_point> LateAnswers::open_until(std::uint8_t id) const {
  std::optional<Clock::time_point> until;
  if (count_ == 0) return until;
  const auto now = Clock::now();
  for (std::size_t i = 0; i < count_; ++i) {
    const Unanswered &u = open_[i];
    const bool from_id = !u.expected.id || *u.expected.id == id;
    if (from_id && u.until > now && (!until || u.until > *until)) until = u.until;
  }
  return until;
}

std::optional<std::size_t> LateAnswers::find(const protocol::Packet &packet, Clock::time_point now,
                                             bool &answer) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const Unanswered &u = open_[i];
    if (u.until <= now) continue;
    // A copy is taken for an echo, which leaves the answer to come.
    const bool copy = is_copy_of(packet, u.request);
    answer = !copy && answers(u.expected, packet);
    if (copy || answer) return i;
  }
  return std::nullopt;
}

bool LateAnswers::matches(const protocol::Packet &packet) const {
  bool answer = false;
  return find(packet, Clock::now(), answer).has_value();
}

bool LateAnswers::recognise(const protocol::Packet &packet) {
  const auto now = Clock::now();
  bool answer = false;
  const auto found = find(packet, now, answer);
  if (!found) return false;
  if (answer) {
    const Unanswered &u = open_[*found];
    const Clock::duration excess = now - u.sent - u.wire;
    excess_ = std::max(excess_.value_or(excess), excess);
    close(*found);
  }
  return true;
}

std::optional<LateAnswers::Clock::duration> LateAnswers::take_excess() {
  return std::exchange(excess_, std::nullopt);
}

// `partial`, an incomplete packet, begins a copy of an open request or its answer: what it
// carries is data, never looked into.
bool LateAnswers::begins_open(std::span<const std::uint8_t> partial) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const Unanswered &u = open_[i];
    std::array<std::uint8_t, protocol::kMaxPacket> copy{};
    const std::size_t size = protocol::encode(u.request.id, u.request.instruction,
                                              u.request.parameters(), copy);
    if (partial.size() < size && std::ranges::equal(partial, std::span(copy).first(partial.size()))) {
      return true;
    }
    if (u.expected.count && partial.size() >= 4 && (!u.expected.id || partial[2] == *u.expected.id) &&
        partial[3] == *u.expected.count + 2) {
      return true;
    }
  }
  return false;
}

// Like the answer finder, looks past an incomplete header that begins nothing awaited: it may
// be noise, and a late answer after it must still be recognised.
void LateAnswers::take_bytes(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), partial_.size() - partial_size_);
    std::copy_n(bytes.begin(), taken, partial_.begin() + partial_size_);
    partial_size_ += taken;
    bytes = bytes.subspan(taken);

    const std::span<const std::uint8_t> all(partial_.data(), partial_size_);
    std::optional<std::size_t> unsettled_from;
    std::size_t offset = 0;
    while (offset < all.size()) {
      protocol::Packet packet;
      const auto scan = protocol::scan(all.subspan(offset), packet);
      if (scan.result == protocol::ScanResult::kIncomplete) {
        const std::size_t header = offset + scan.consumed;
        if (!unsettled_from) unsettled_from = header;
        if (begins_open(all.subspan(header))) break;
        offset = header + 2;
        continue;
      }
      offset += scan.consumed;
      if (scan.result == protocol::ScanResult::kPacket) recognise(packet);
    }
    const std::size_t keep_from = unsettled_from.value_or(all.size());
    std::copy(all.begin() + static_cast<std::ptrdiff_t>(keep_from), all.end(), partial_.begin());
    partial_size_ -= keep_from;
  }
}

}  // namespace kaveno::transaction
