#include "answer_finder.h"

namespace kaveno::transaction {

AnswerFinder::AnswerFinder(Expected expected, const Request *sent, Echo echo,
                           const LateAnswers *late)
    : expected_(expected),
      sent_(sent),
      adapter_echo_(echo),
      late_(late),
      echo_possible_(sent != nullptr && echo != Echo::kNone) {}

struct AnswerFinder::Walk {
  AnswerFinder &finder;

  // The bytes that an incomplete echo or answer carries are never looked into: a packet
  // inside them is only data. (Also where no echo is expected: waiting for the packet to
  // complete is always safe.)
  bool awaits(const protocol::PartialPacket &partial) const {
    return (finder.sent_ != nullptr && begins_copy_of(partial, *finder.sent_)) ||
           begins_answer(partial, finder.expected_);
  }
  bool packet(const protocol::Packet &packet, bool settled) { return finder.take(packet, settled); }
  void corrupt() { finder.saw_other_ = true; }
  void noise(std::size_t) {}
};

bool AnswerFinder::add(std::span<const std::uint8_t> bytes) {
  Walk walk{*this};
  return walker_.feed(bytes, walk);
}

bool AnswerFinder::take(const protocol::Packet &packet, bool settled) {
  const bool copy = sent_ != nullptr && is_copy_of(packet, *sent_);
  if (copy && echo_possible_) {
    // The first copy to come, before anything else, is the echo; one after an incomplete
    // packet may be inside it, and is only data.
    if (settled) {
      ++copies_;
      echo_possible_ = false;
      if (adapter_echo_ == Echo::kUnknown && answers(expected_, packet)) ambiguous_copy_ = packet;
    }
    return false;
  }
  // Answered before this request went out: the echo may still follow.
  if (late_ != nullptr && late_->recognise(packet, late_seen_)) return false;
  if (answers(expected_, packet)) {
    answer_ = packet;
    ambiguous_copy_.reset();
    return true;
  }
  if (settled) {
    if (copy) ++copies_;
    saw_other_ = true;
    echo_possible_ = false;
  }
  return false;
}

}  // namespace kaveno::transaction
