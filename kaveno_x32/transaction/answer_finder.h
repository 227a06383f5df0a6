// Picks the answer to a request out of the bytes that arrive after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "packet.h"
#include "request.h"

namespace kaveno::transaction {

// Error bits of a servo that did not carry out a request (it sends no data with them).
inline constexpr std::uint8_t kRefusalBits =
    protocol::status::kRange | protocol::status::kChecksum | protocol::status::kInstruction;

// What answers a request: a status packet from `id` with `count` parameters, or one that
// carries only error bits saying the servo refused it. Empty fields accept anything.
struct Expected {
  std::optional<std::uint8_t> id;
  std::optional<std::size_t> count;
};

// Skips noise before a header, corrupt packets (bad checksum, impossible length), statuses
// that answer something else (another id, another parameter count), and an exact echo of
// the request when it is the first packet to come, as half-duplex adapters send. A header
// that still waits for its bytes may be noise: a complete answer after it is taken at once,
// unless the bytes so far begin the echo, or the answer itself (the expected id and the
// length of the expected count).
class AnswerFinder {
 public:
  static constexpr std::size_t kChunk = 256;  // most bytes a call to add() takes

  // `sent` is the request whose echo is skipped, or null.
  AnswerFinder(Expected expected, const Request *sent);

  // Takes the next received bytes; true once the answer is there.
  bool add(std::span<const std::uint8_t> bytes);
  const protocol::Packet &answer() const { return answer_; }
  // A corrupt packet, or a status that answers something else, came.
  bool saw_other() const { return saw_other_; }

 private:
  bool answers(const protocol::Packet &packet) const;
  bool is_echo(const protocol::Packet &packet) const;
  // `partial`, an incomplete packet, begins the echo that may still come, or the answer.
  bool echo_begins(std::span<const std::uint8_t> partial) const;
  bool answer_begins(std::span<const std::uint8_t> partial) const;
  bool search();

  Expected expected_;
  const Request *sent_;
  bool echo_possible_;
  std::array<std::uint8_t, protocol::kMaxPacket> echo_{};  // the request's packet
  std::size_t echo_size_ = 0;
  bool saw_other_ = false;
  protocol::Packet answer_;
  // Bytes from the first header whose packet is not complete yet.
  std::array<std::uint8_t, protocol::kMaxPacket + kChunk> pending_{};
  std::size_t pending_size_ = 0;
};

}  // namespace kaveno::transaction
