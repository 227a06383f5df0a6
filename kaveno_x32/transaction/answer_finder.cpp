#include "answer_finder.h"

#include <algorithm>

#include "late_answers.h"

namespace kaveno::transaction {

bool answers(const Expected &expected, const protocol::Packet &packet) {
  if (expected.id && packet.id != *expected.id) return false;
  if (!expected.count || packet.param_count == *expected.count) return true;
  return packet.param_count == 0 && (packet.code & kRefusalBits) != 0;
}

bool is_copy_of(const protocol::Packet &packet, const Request &request) {
  return packet.id == request.id && packet.code == request.instruction &&
         std::ranges::equal(packet.parameters(), request.parameters());
}

AnswerFinder::AnswerFinder(Expected expected, const Request *sent, Echo echo, LateAnswers *late)
    : expected_(expected),
      sent_(sent),
      adapter_echo_(echo),
      late_(late),
      echo_possible_(sent != nullptr && echo != Echo::kNone) {
  if (sent != nullptr) {
    echo_size_ = protocol::encode(sent->id, sent->instruction, sent->parameters(), echo_);
  }
}

bool AnswerFinder::add(std::span<const std::uint8_t> bytes) {
  const std::size_t taken = std::min(bytes.size(), kChunk);
  std::copy_n(bytes.begin(), taken, pending_.begin() + pending_size_);
  pending_size_ += taken;
  return search();
}

// Also where no echo is expected: waiting for the packet to complete is always safe.
bool AnswerFinder::echo_begins(std::span<const std::uint8_t> partial) const {
  return sent_ != nullptr && partial.size() < echo_size_ &&
         std::ranges::equal(partial, std::span(echo_).first(partial.size()));
}

bool AnswerFinder::answer_begins(std::span<const std::uint8_t> partial) const {
  return expected_.count && partial.size() >= 4 && (!expected_.id || partial[2] == *expected_.id) &&
         partial[3] == *expected_.count + 2;
}

bool AnswerFinder::is_echo(const protocol::Packet &packet) const {
  return echo_possible_ && is_copy_of(packet, *sent_);
}

// The first copy to come, before anything else, is the echo.
void AnswerFinder::take_echo(const protocol::Packet &packet) {
  ++copies_;
  echo_possible_ = false;
  if (adapter_echo_ == Echo::kUnknown && answers(expected_, packet)) ambiguous_copy_ = packet;
}

// Settled bytes are walked once; the walk past an incomplete packet is repeated as more bytes
// come, so what it finds there counts only once it is settled.
bool AnswerFinder::late(const protocol::Packet &packet, bool settled) const {
  if (late_ == nullptr) return false;
  return settled ? late_->recognise(packet) : late_->matches(packet);
}

// Walks the pending bytes from the start. Up to the first incomplete packet everything is
// settled and dropped; past it only a complete answer counts. The bytes that an incomplete
// echo or answer carries are never looked into: a packet inside them is only data.
bool AnswerFinder::search() {
  const std::span<const std::uint8_t> bytes(pending_.data(), pending_size_);
  std::size_t offset = 0;
  std::optional<std::size_t> unsettled_from;
  bool found = false;
  while (offset < bytes.size() && !found) {
    protocol::Packet packet;
    const auto scan = protocol::scan(bytes.subspan(offset), packet);
    const bool settled = !unsettled_from.has_value();
    if (scan.result == protocol::ScanResult::kIncomplete) {
      const std::size_t header = offset + scan.consumed;
      if (settled) unsettled_from = header;
      const auto partial = bytes.subspan(header);
      if (echo_begins(partial) || answer_begins(partial)) break;
      offset = header + 2;
      continue;
    }
    offset += scan.consumed;
    if (scan.result == protocol::ScanResult::kCorrupt) {
      saw_other_ = saw_other_ || settled;
    } else if (is_echo(packet)) {
      // A copy after an incomplete packet may be inside it, and is only data.
      if (settled) take_echo(packet);
    } else if (late(packet, settled)) {
      // Answered before this request went out: the echo may still follow.
    } else if (answers(expected_, packet)) {
      answer_ = packet;
      ambiguous_copy_.reset();
      found = true;
    } else if (settled) {
      if (sent_ != nullptr && is_copy_of(packet, *sent_)) ++copies_;
      saw_other_ = true;
      echo_possible_ = false;
    }
  }
  const std::size_t keep_from = found ? bytes.size() : unsettled_from.value_or(bytes.size());
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(keep_from), bytes.end(), pending_.begin());
  pending_size_ -= keep_from;
  return found;
}

}  // namespace kaveno::transaction
