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

void LateAnswers::take_bytes(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), partial_.size() - partial_size_);
    std::copy_n(bytes.begin(), taken, partial_.begin() + partial_size_);
    partial_size_ += taken;
    bytes = bytes.subspan(taken);

    std::span<const std::uint8_t> rest(partial_.data(), partial_size_);
    for (;;) {
      protocol::Packet packet;
      const auto scan = protocol::scan(rest, packet);
      if (scan.result == protocol::ScanResult::kIncomplete) {
        rest = rest.subspan(scan.consumed);
        break;
      }
      rest = rest.subspan(scan.consumed);
      if (scan.result == protocol::ScanResult::kPacket) recognise(packet);
    }
    // A full buffer that holds no packet yet is noise.
    if (rest.size() == partial_.size()) rest = rest.subspan(2);
    std::copy(rest.begin(), rest.end(), partial_.begin());
    partial_size_ = rest.size();
  }
}

}  // namespace kaveno::transaction
