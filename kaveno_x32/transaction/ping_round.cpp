/*
 * Counts the copies of a ping that come back for an id and keeps the first other status, then
 * reads the answers out of both. add() stamps the time and feeds the walker, whose visitor offers
 * a packet to the late-answer tracker before sorting it. A copy may be echo or answer, so answer()
 * decides by the Echo it is given.
 */
#include "ping_round.h"

#include <algorithm>

namespace kaveno::transaction {

namespace {

bool is_ping_copy(const protocol::Packet &packet) {
  return packet.code == KV_INSTRUCTION_PING && packet.param_count == 0;
}

}  // namespace

PingRound::PingRound(std::span<const std::uint8_t> ids, const LateAnswers *late)
    : ids_(ids), late_(late) {
  for (const std::uint8_t id : ids) pinged_.set(id);
}

struct PingRound::Walk {
  PingRound &round;

  // The bytes of a status or a ping of a servo of the round are not looked into until it is
  // complete (a header alone may begin one).
  bool awaits(const protocol::PartialPacket &partial) const {
    // A count not come yet reads as 0 and is waited for; a count of 3 fits neither a ping nor its
    // status, so the walk looks past that header.
    return !partial.id || (round.pinged_[*partial.id] && partial.param_count.value_or(0) == 0);
  }
  bool packet(const protocol::Packet &packet, bool settled) {
    if (round.late_ != nullptr && round.late_->recognise(packet, round.late_seen_)) return false;
    const bool ours = round.pinged_[packet.id] && answers({packet.id, 0}, packet);
    if (ours && is_ping_copy(packet)) {
      // One after an incomplete packet may be inside it, and is only data.
      if (settled) {
        ++round.copies_[packet.id];
        round.copy_at_[packet.id] = round.now_;
      }
    } else if (ours && !round.answers_[packet.id]) {
      // Taken even when unsettled, unlike a copy. A second such status from the servo is garble if
      // settled.
      round.answers_[packet.id] = Answer{packet.code, round.now_};
    } else if (settled) {
      ++round.garbled_;
    }
    return false;
  }
  void corrupt() { ++round.garbled_; }
};

void PingRound::add(std::span<const std::uint8_t> bytes, Clock::time_point at) {
  now_ = at;
  Walk walk{*this};
  walker_.feed(bytes, walk);
}

Echo PingRound::echo_shown() const {
  const bool echoed = std::ranges::any_of(ids_, [this](std::uint8_t id) {
    return copies_[id] >= 2 || (copies_[id] == 1 && answers_[id].has_value());
  });
  if (echoed) return Echo::kEchoes;
  const auto nothing = std::ranges::count_if(
      ids_, [this](std::uint8_t id) { return copies_[id] == 0 && !answers_[id]; });
  // Of 10 pings, 6 without a trace give 12 > 10 and kNone; 5 give 10 and kUnknown.
  return 2 * static_cast<std::size_t>(nothing) > ids_.size() ? Echo::kNone : Echo::kUnknown;
}

int PingRound::answers_without_copy() const {
  return static_cast<int>(std::ranges::count_if(
      ids_, [this](std::uint8_t id) { return copies_[id] == 0 && answers_[id].has_value(); }));
}

bool PingRound::any_lone_copy() const {
  return std::ranges::any_of(
      ids_, [this](std::uint8_t id) { return copies_[id] == 1 && !answers_[id]; });
}

bool PingRound::complete(Echo echo) const {
  return std::ranges::all_of(ids_, [&](std::uint8_t id) { return answer(id, echo).has_value(); });
}

std::optional<PingRound::Answer> PingRound::answer(std::uint8_t id, Echo echo) const {
  if (answers_[id]) return answers_[id];
  // 0 stands for an unknown echo: then no number of copies makes an answer.
  const int copies_needed = echo == Echo::kNone ? 1 : echo == Echo::kEchoes ? 2 : 0;
  if (copies_needed == 0 || copies_[id] < copies_needed) return std::nullopt;
  return Answer{KV_STATUS_INPUT_VOLTAGE, copy_at_[id]};
}

}  // namespace kaveno::transaction
