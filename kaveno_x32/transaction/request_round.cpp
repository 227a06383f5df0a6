/*
 * Matches what a round brings back to its servos by id, and keeps the times at which garbled bytes
 * came. The caller notes departures with sent(), hands over bursts with add(), marks with
 * drained() that all so far is taken, and ends with finish(). The walker's visitor offers a packet
 * to the late-answer tracker before sorting it into copy or reply. The two are kept apart because
 * a copy may be echo or answer: answer() decides by the Echo given, and complete() and suspects()
 * rest on it.
 */
#include "request_round.h"

#include <algorithm>

namespace kaveno::transaction {

RequestRound::RequestRound(const RoundRequest &request, std::span<const std::uint8_t> ids,
                           const LateAnswers *late)
    : request_(request),
      prototype_(request.to(0)),
      copy_answers_(prototype_.param_count == request.count),
      ids_(ids),
      late_(late),
      sent_at_(ids.size()),
      params_(ids.size() * request.count) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    asked_.set(ids[i]);
    place_[ids[i]] = static_cast<std::uint8_t>(i);
  }
}

Request RequestRound::to(std::uint8_t id) const {
  Request request = prototype_;
  request.id = id;
  return request;
}

struct RequestRound::Walk {
  RequestRound &round;

  // The bytes of a copy or an answer of a servo of the round are not looked into until it is
  // complete (a header alone may begin one).
  bool awaits(const protocol::PartialPacket &partial) const {
    if (!partial.id) return true;
    const std::uint8_t id = *partial.id;
    return round.asked_[id] && (begins_copy_of(partial, round.to(id)) ||
                                begins_answer(partial, expected_answer(round.request_, id)));
  }
  bool packet(const protocol::Packet &packet, bool settled) {
    // Any settled packet ends a stretch of garble, even a late answer, so the next garbled bytes
    // count anew.
    if (settled) round.in_garble_ = false;
    if (round.late_ != nullptr && round.late_->recognise(packet, round.late_seen_)) return false;
    const std::uint8_t id = packet.id;
    if (!round.asked_[id]) return false;  // a late answer to something else
    if (is_copy_of(packet, round.to(id))) {
      // One after an incomplete packet may be inside it, and is only data.
      if (settled) {
        ++round.copies_[id];
        round.copy_at_[id] = round.now_;
      }
    } else if (answers(expected_answer(round.request_, id), packet) && !round.replies_[id]) {
      round.replies_[id] = Reply{packet.code, round.now_};
      const auto params = packet.parameters();
      // Place 3 with 4 registers begins at 12. A refusal has no parameters and leaves its stretch
      // zero, though answer() still spans all 4.
      std::copy(params.begin(), params.end(),
                round.params_.begin() + round.place_[id] * round.request_.count);
    }
    return false;
  }
  void corrupt() { round.garble(); }
  void noise(std::size_t) { round.garble(); }
};

void RequestRound::add(std::span<const std::uint8_t> bytes, Clock::time_point at) {
  now_ = at;
  Walk walk{*this};
  walker_.feed(bytes, walk);
}

void RequestRound::finish(Clock::time_point at) {
  now_ = at;
  // Asked before clear(), which empties the walker.
  if (walker_.holding()) garble();
  walker_.clear();
}

void RequestRound::garble() {
  if (!in_garble_) ++garbled_;
  in_garble_ = true;
  // The bytes came after the last drained() and by now. Drained at 10, garble at 12 and 14 makes
  // one entry, 10 to 14; after drained(15), garble at 17 starts another, 15 to 17, even if the
  // stretch counted in garbled_ goes on.
  if (garbles_.empty() || garbles_.back().from != drained_) {
    garbles_.push_back({drained_, now_});
  } else {
    garbles_.back().to = now_;
  }
}

Echo RequestRound::echo_shown() const {
  const bool echoed = std::ranges::any_of(ids_, [this](std::uint8_t id) {
    return copies_[id] >= 2 || (copies_[id] == 1 && replies_[id].has_value());
  });
  if (echoed) return Echo::kEchoes;
  const auto nothing = std::ranges::count_if(
      ids_, [this](std::uint8_t id) { return copies_[id] == 0 && !replies_[id]; });
  return 2 * static_cast<std::size_t>(nothing) > ids_.size() ? Echo::kNone : Echo::kUnknown;
}

int RequestRound::answers_without_copy() const {
  return static_cast<int>(std::ranges::count_if(
      ids_, [this](std::uint8_t id) { return copies_[id] == 0 && replies_[id].has_value(); }));
}

bool RequestRound::any_lone_copy() const {
  return copy_answers_ && std::ranges::any_of(ids_, [this](std::uint8_t id) {
           return copies_[id] == 1 && !replies_[id];
         });
}

bool RequestRound::complete(Echo echo) const {
  return std::ranges::all_of(ids_, [&](std::uint8_t id) { return answer(id, echo).has_value(); });
}

std::optional<RequestRound::Answer> RequestRound::answer(std::uint8_t id, Echo echo) const {
  if (replies_[id]) {
    // The span refers into this round, so an Answer must not outlive it.
    const auto params = std::span(params_).subspan(place_[id] * request_.count, request_.count);
    return Answer{replies_[id]->error, params, replies_[id]->at};
  }
  const int copies_needed = echo == Echo::kNone ? 1 : echo == Echo::kEchoes ? 2 : 0;
  if (!copy_answers_ || copies_needed == 0 || copies_[id] < copies_needed) return std::nullopt;
  return Answer{prototype_.instruction, prototype_.parameters(), copy_at_[id]};
}

std::vector<std::uint8_t> RequestRound::suspects(Clock::duration window, Echo echo) const {
  std::vector<std::uint8_t> found;
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (answer(ids_[i], echo)) continue;
    const Clock::time_point sent = sent_at_[i];
    const bool near_garble = std::ranges::any_of(garbles_, [&](const Garble &garble) {
      // Whether the span from `sent` to `sent + window` touches the garble. With a window of 5, a
      // request sent at 10 is near garble of 14 to 20, but not of 16 to 20.
      return sent <= garble.to && sent + window >= garble.from;
    });
    if (near_garble || sent_before_the_answer_before(i, echo)) found.push_back(ids_[i]);
  }
  return found;
}

bool RequestRound::sent_before_the_answer_before(std::size_t index, Echo echo) const {
  // The first request has none before it, and an unanswered one before gives no time to compare.
  const auto before = index > 0 ? answer(ids_[index - 1], echo) : std::nullopt;
  return before && before->at > sent_at_[index];
}

}  // namespace kaveno::transaction
