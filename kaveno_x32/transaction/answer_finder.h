// Picks the answer to a request out of the bytes that arrive after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "adapter_echo.h"
#include "late_answers.h"
#include "packet.h"
#include "packet_walker.h"
#include "request.h"

namespace kaveno::transaction {

// Skips noise, corrupt packets (bad checksum, impossible length), statuses that answer
// something else (another id, another parameter count), late answers to earlier requests,
// and, unless the adapter is known not to echo, an exact copy of the request when it is the
// first packet to come. A header that still waits for its bytes may be noise: a complete
// answer after it is taken at once, unless the bytes so far begin the echo, or the answer
// itself (the expected id and the length of the expected count).
class AnswerFinder {
 public:
  // `sent` is the request whose echo is skipped, or null; `late`, if not null, recognises
  // late answers to earlier requests.
  AnswerFinder(Expected expected, const Request *sent, Echo echo = Echo::kUnknown,
               const LateAnswers *late = nullptr);

  // Takes the next received bytes, any number of them; true once the answer is there.
  bool add(std::span<const std::uint8_t> bytes);
  const protocol::Packet &answer() const { return answer_; }
  // A corrupt packet, or a status that answers something else, came.
  bool saw_other() const { return saw_other_; }
  // Copies of the request that came and were not taken for the answer.
  int copies() const { return copies_; }
  // No answer came, on an adapter not known to echo or not, but one copy of the request did
  // that would answer it (a status byte for byte its request), if it was no echo.
  const std::optional<protocol::Packet> &copy_that_may_answer() const { return ambiguous_copy_; }
  // The late answers to earlier requests that came, for LateAnswers::answered().
  const LateAnswers::Seen &late_answers() const { return late_seen_; }

 private:
  struct Walk;  // what the finder does with the packets of its bytes (see PacketWalker)
  // A complete packet; true when it is the answer.
  bool take(const protocol::Packet &packet, bool settled);

  Expected expected_;
  const Request *sent_;
  Echo adapter_echo_;
  const LateAnswers *late_;
  LateAnswers::Seen late_seen_;
  bool echo_possible_;
  bool saw_other_ = false;
  int copies_ = 0;
  std::optional<protocol::Packet> ambiguous_copy_;
  protocol::Packet answer_;
  PacketWalker walker_;
};

}  // namespace kaveno::transaction
