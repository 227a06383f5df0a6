#include "answer_finder.h"

#include <algorithm>

namespace kaveno::transaction {

AnswerFinder::AnswerFinder(Expected expected, const Request *sent)
    : expected_(expected), sent_(sent), echo_possible_(sent != nullptr) {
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

bool AnswerFinder::answers(const protocol::Packet &packet) const {
  if (expected_.id && packet.id != *expected_.id) return false;
  if (!expected_.count || packet.param_count == *expected_.count) return true;
  return packet.param_count == 0 && (packet.code & kRefusalBits) != 0;
}

bool AnswerFinder::echo_begins(std::span<const std::uint8_t> partial) const {
  return echo_possible_ && partial.size() < echo_size_ &&
         std::ranges::equal(partial, std::span(echo_).first(partial.size()));
}

bool AnswerFinder::answer_begins(std::span<const std::uint8_t> partial) const {
  return expected_.count && partial.size() >= 4 && (!expected_.id || partial[2] == *expected_.id) &&
         partial[3] == *expected_.count + 2;
}

bool AnswerFinder::is_echo(const protocol::Packet &packet) const {
  const auto params = packet.parameters();
  return echo_possible_ && packet.id == sent_->id && packet.code == sent_->instruction &&
         std::ranges::equal(params, sent_->parameters());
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
      echo_possible_ = echo_possible_ && !settled;
    } else if (answers(packet)) {
      answer_ = packet;
      found = true;
    } else if (settled) {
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
