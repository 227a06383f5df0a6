// The answers to a scan's round of pings, sent back to back: matched to their pings by id as
// they arrive, in whatever bursts the adapter passes them on.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "adapter_echo.h"
#include "deadline.h"
#include "late_answers.h"
#include "packet.h"
#include "packet_walker.h"

namespace kaveno::transaction {

class PingRound {
 public:
  // `ids` are the servos pinged, each once; `late`, if not null, recognises late answers to
  // earlier requests.
  PingRound(std::span<const std::uint8_t> ids, const LateAnswers *late);

  // Takes bytes received at `at`.
  void add(std::span<const std::uint8_t> bytes, Clock::time_point at);

  // A copy of a ping reads exactly as the status of a servo with the input-voltage bit alone:
  // on an adapter that echoes, the first copy is the echo, elsewhere the answer. Where the
  // handle does not know yet, the round itself may tell: a ping with two copies, or with a
  // copy and an answer, shows an adapter that echoes; more than half of the pings bringing
  // back nothing at all, one that does not (an echo may be lost to noise or a collision, but
  // not most of them). Otherwise it does not tell.
  Echo echo_shown() const;
  // Pings answered with no copy of them before: what an adapter that does not echo gives.
  int answers_without_copy() const;
  // A ping brought back one copy and nothing else: its echo, or the status of a servo.
  bool any_lone_copy() const;
  // Every ping has its answer, for an adapter that echoes as `echo` says (unknown: only
  // answers that are no copy count).
  bool complete(Echo echo) const;
  // The servo `id` answered: its error byte, and when the answer came.
  struct Answer {
    std::uint8_t error;
    Clock::time_point at;
  };
  std::optional<Answer> answer(std::uint8_t id, Echo echo) const;
  // Corrupt packets, and statuses that answer no ping of the round.
  std::size_t garbled() const { return garbled_; }
  // The late answers to earlier requests that came since the last call, for
  // LateAnswers::answered().
  LateAnswers::Seen take_late_answers() { return std::exchange(late_seen_, {}); }

 private:
  struct Walk;  // what the round does with the packets of its bytes (see PacketWalker)

  std::span<const std::uint8_t> ids_;
  const LateAnswers *late_;
  LateAnswers::Seen late_seen_;
  std::bitset<256> pinged_;
  std::array<std::uint8_t, 256> copies_{};
  std::array<Clock::time_point, 256> copy_at_{};      // the last copy's
  std::array<std::optional<Answer>, 256> answers_{};  // the first status that is no copy
  std::size_t garbled_ = 0;
  Clock::time_point now_{};
  PacketWalker walker_;
};

}  // namespace kaveno::transaction
