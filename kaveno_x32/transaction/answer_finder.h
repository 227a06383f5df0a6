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

class LateAnswers;

// Error bits of a servo that did not carry out a request (it sends no data with them).
inline constexpr std::uint8_t kRefusalBits =
    protocol::status::kRange | protocol::status::kChecksum | protocol::status::kInstruction;

// What answers a request: a status packet from `id` with `count` parameters, or one that
// carries only error bits saying the servo refused it. Empty fields accept anything.
struct Expected {
  std::optional<std::uint8_t> id;
  std::optional<std::size_t> count;
};

bool answers(const Expected &expected, const protocol::Packet &packet);
// `packet` is byte for byte the packet of `request`.
bool is_copy_of(const protocol::Packet &packet, const Request &request);

// Whether the adapter sends back what it is sent, as far as the handle has learned.
enum class Echo { kUnknown, kEchoes, kNone };

// Skips noise before a header, corrupt packets (bad checksum, impossible length), statuses
// that answer something else (another id, another parameter count), late answers to earlier
// requests, and, unless the adapter is known not to echo, an exact copy of the request when it
// is the first packet to come. A header that still waits for its bytes may be noise: a
// complete answer after it is taken at once, unless the bytes so far begin the echo, or the
// answer itself (the expected id and the length of the expected count).
class AnswerFinder {
 public:
  static constexpr std::size_t kChunk = 256;  // most bytes a call to add() takes

  // `sent` is the request whose echo is skipped, or null; `late`, if not null, recognises
  // late answers to earlier requests.
  AnswerFinder(Expected expected, const Request *sent, Echo echo = Echo::kUnknown,
               LateAnswers *late = nullptr);

  // Takes the next received bytes; true once the answer is there.
  bool add(std::span<const std::uint8_t> bytes);
  const protocol::Packet &answer() const { return answer_; }
  // A corrupt packet, or a status that answers something else, came.
  bool saw_other() const { return saw_other_; }
  // Copies of the request that came and were not taken for the answer.
  int copies() const { return copies_; }
  // No answer came, on an adapter not known to echo or not, but one copy of the request did
  // that would answer it (a status byte for byte its request), if it was no echo.
  const std::optional<protocol::Packet> &copy_that_may_answer() const { return ambiguous_copy_; }

 private:
  bool is_echo(const protocol::Packet &packet) const;
  // `partial`, an incomplete packet, begins a copy of the request, or the answer.
  bool echo_begins(std::span<const std::uint8_t> partial) const;
  bool answer_begins(std::span<const std::uint8_t> partial) const;
  void take_echo(const protocol::Packet &packet);
  bool late(const protocol::Packet &packet, bool settled) const;
  bool search();

  Expected expected_;
  const Request *sent_;
  Echo adapter_echo_;
  LateAnswers *late_;
  bool echo_possible_;
  std::array<std::uint8_t, protocol::kMaxPacket> echo_{};  // the request's packet
  std::size_t echo_size_ = 0;
  bool saw_other_ = false;
  int copies_ = 0;
  std::optional<protocol::Packet> ambiguous_copy_;
  protocol::Packet answer_;
  // Bytes from the first header whose packet is not complete yet.
  std::array<std::uint8_t, protocol::kMaxPacket + kChunk> pending_{};
  std::size_t pending_size_ = 0;
};

}  // namespace kaveno::transaction
