/*
 * Remembers requests that went unanswered, so that an answer arriving late is not taken for the
 * answer to a newer request. Single requests sit in the unordered array `open_`, those of rounds
 * in tables indexed by id that share one closing time. Recognising a packet only marks it in a
 * Seen; closing the marked requests is a separate step, which must come before `open_` changes in
 * another way, because the marks are indices into it.
 */
#include "late_answers.h"

#include <algorithm>

#include "time_outs.h"

namespace kaveno::transaction {

void LateAnswers::add(const Request &request, const Expected &expected, Clock::time_point wire_done,
                      Clock::time_point until) {
  const auto now = Clock::now();
  // Runs from the last entry down, as close() moves the last entry into the gap: closing 0 of 3
  // brings in entry 2, which was already checked.
  for (std::size_t i = count_; i-- > 0;) {
    if (open_[i].until <= now) close(i);
  }
  if (count_ == kCapacity) {
    // Full: the window that closes first makes room.
    const auto first = std::min_element(
        open_.begin(), open_.end(), [](const auto &a, const auto &b) { return a.until < b.until; });
    close(static_cast<std::size_t>(first - open_.begin()));
  }
  open_[count_++] = Unanswered{request, expected, wire_done, until};
}

// While an earlier round is still open, its ids stay and share the later closing time; an id in
// both keeps only the newer request. `wire_done` runs parallel to `ids`.
void LateAnswers::add_round(const RoundRequest &request, std::span<const std::uint8_t> ids,
                            std::span<const Clock::time_point> wire_done, Clock::time_point until) {
  if (!round_open(Clock::now())) in_round_.reset();
  any_in_round_ = true;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    in_round_.set(ids[i]);
    round_sent_[ids[i]] = request;
    round_wire_done_[ids[i]] = wire_done[i];
  }
  round_until_ = std::max(round_until_, until);
}

void LateAnswers::close(std::size_t index) { open_[index] = open_[--count_]; }

bool LateAnswers::any_open() const {
  if (count_ == 0 && !any_in_round_) return false;
  const auto now = Clock::now();
  return round_open(now) ||
         std::any_of(open_.begin(), open_.begin() + static_cast<std::ptrdiff_t>(count_),
                     [now](const Unanswered &u) { return u.until > now; });
}

// Gives the latest closing time that concerns `id`: with windows closing in 20 and 35 ms, the one
// in 35. An entry without an expected id concerns each servo.
std::optional<Clock::time_point> LateAnswers::open_until(std::uint8_t id) const {
  std::optional<Clock::time_point> until;
  if (count_ == 0 && !any_in_round_) return until;
  const auto now = Clock::now();
  if (in_round_[id] && round_open(now)) until = round_until_;
  for (std::size_t i = 0; i < count_; ++i) {
    const Unanswered &u = open_[i];
    const bool from_id = !u.expected.id || *u.expected.id == id;
    if (from_id && u.until > now && (!until || u.until > *until)) until = u.until;
  }
  return until;
}

// True means the packet belongs to an earlier request, as its late answer or its echo. Only an
// answer is marked in `seen`, and a marked request is passed over, so a second such packet can
// match another entry.
bool LateAnswers::recognise(const protocol::Packet &packet, Seen &seen) const {
  if (count_ == 0 && !any_in_round_) return false;
  const auto now = Clock::now();
  for (std::size_t i = 0; i < count_; ++i) {
    const Unanswered &u = open_[i];
    if (u.until <= now || seen.requests[i]) continue;
    // A copy is taken for an echo, which leaves the answer to come.
    if (is_copy_of(packet, u.request)) return true;
    if (!answers(u.expected, packet)) continue;
    answered_late(seen, u.wire_done, now);
    seen.requests.set(i);
    return true;
  }
  if (!round_open(now) || !in_round_[packet.id] || seen.round[packet.id]) return false;
  const Request sent = round_sent_[packet.id].to(packet.id);
  // A copy of the request (which may also be a status that answers it) is taken for its echo.
  if (is_copy_of(packet, sent)) return true;
  if (!answers(expected_answer(sent), packet)) return false;
  answered_late(seen, round_wire_done_[packet.id], now);
  seen.round.set(packet.id);
  return true;
}

void LateAnswers::answered_late(Seen &seen, Clock::time_point wire_done, Clock::time_point now) {
  const Clock::duration beyond = beyond_wire(wire_done, now);
  // Keeps the largest delay: 3 ms and then 8 ms gives 8, and a later 5 ms changes nothing.
  seen.beyond_wire = std::max(seen.beyond_wire.value_or(beyond), beyond);
}

void LateAnswers::close_answered(const Seen &seen) {
  // From the last on, since closing one moves the last into its place.
  for (std::size_t i = count_; i-- > 0;) {
    if (seen.requests[i]) close(i);
  }
  if (!any_in_round_) return;
  in_round_ &= ~seen.round;
  if (!round_open(Clock::now())) {
    in_round_.reset();
    any_in_round_ = false;
  }
}

struct LateAnswers::Walk {
  const LateAnswers &late;
  Seen &seen;

  // As the answer finder does for its request: the bytes of an incomplete echo or answer of
  // an open request are not looked into.
  bool awaits(const protocol::PartialPacket &partial) const {
    if (partial.id && late.in_round_[*partial.id] && !seen.round[*partial.id]) {
      const Request sent = late.round_sent_[*partial.id].to(*partial.id);
      if (begins_copy_of(partial, sent) || begins_answer(partial, expected_answer(sent))) {
        return true;
      }
    }
    for (std::size_t i = 0; i < late.count_; ++i) {
      const Unanswered &u = late.open_[i];
      if (!seen.requests[i] &&
          (begins_copy_of(partial, u.request) || begins_answer(partial, u.expected))) {
        return true;
      }
    }
    return false;
  }
  // Returns false even for a late answer, since `seen` gathers them all and no single packet is
  // sought.
  bool packet(const protocol::Packet &packet, bool) {
    late.recognise(packet, seen);
    return false;
  }
  void corrupt() {}
  void noise(std::size_t) {}
};

// `walker_` keeps an incomplete packet between calls, so an answer split over two reads is
// recognised in the second; `seen` starts empty each time.
LateAnswers::Seen LateAnswers::take_bytes(std::span<const std::uint8_t> bytes) {
  Seen seen;
  Walk walk{*this, seen};
  walker_.feed(bytes, walk);
  return seen;
}

}  // namespace kaveno::transaction
