// The answers to a round of requests sent back to back, the same request to each of its servos
// (a scan's pings, or a read of the same registers): matched to their servos by id as they
// arrive, in whatever bursts the adapter passes them on; and the garbled bytes among them, where
// requests and answers met on the wire.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "adapter_echo.h"
#include "deadline.h"
#include "late_answers.h"
#include "packet.h"
#include "packet_walker.h"
#include "request.h"

namespace kaveno::transaction {

class RequestRound {
 public:
  // `request` goes to each of `ids`, each once; `late`, if not null, recognises late answers to
  // earlier requests.
  RequestRound(const RoundRequest &request, std::span<const std::uint8_t> ids,
               const LateAnswers *late);

  // The request to ids[index] went out at `at`.
  void sent(std::size_t index, Clock::time_point at) { sent_at_[index] = at; }
  // Takes bytes received at `at`.
  void add(std::span<const std::uint8_t> bytes, Clock::time_point at);
  // All that had come by `at` has been taken: bytes taken later came after it.
  void drained(Clock::time_point at) { drained_ = at; }
  // The round ends at `at`: a packet left incomplete was garbled.
  void finish(Clock::time_point at);

  // A copy of a request may read exactly as a status that answers it (a PING's as the status
  // of a servo with the input-voltage bit alone): on an adapter that echoes, the first copy is
  // the echo, elsewhere the answer. Where the handle does not know yet, the round itself may
  // tell: a request with two copies, or with a copy and an answer, shows an adapter that
  // echoes; more than half of the requests bringing back nothing at all, one that does not (an
  // echo may be lost to noise or a collision, but not most of them). Otherwise it does not tell.
  Echo echo_shown() const;
  // Requests answered with no copy of them before: what an adapter that does not echo gives.
  int answers_without_copy() const;
  // A request brought back one copy that may answer it and nothing else: its echo, or the
  // status of a servo.
  bool any_lone_copy() const;
  // Every request has its answer, for an adapter that echoes as `echo` says (unknown: only
  // answers that are no copy count).
  bool complete(Echo echo) const;
  // The servo `id` answered: its error byte, its parameters, and when the answer came.
  struct Answer {
    std::uint8_t error;
    std::span<const std::uint8_t> params;
    Clock::time_point at;
  };
  std::optional<Answer> answer(std::uint8_t id, Echo echo) const;
  // Stretches of garbled bytes (corrupt packets, bytes that begin no packet, a packet left
  // incomplete) between the packets of the round. Statuses that answer no request of the round
  // are no garble: late answers to earlier requests, of this handle or of another before it.
  std::size_t garbled() const { return garbled_; }
  // The servos left without an answer whose requests went out while garbled bytes came, or up
  // to `window` before, or before the answer to the request before them came: the request or
  // its answer may have met a collision on the wire. (A request that left late meets the
  // answer before it, which may come whole, only the request lost: nothing garbled tells.)
  std::vector<std::uint8_t> suspects(Clock::duration window, Echo echo) const;
  // The late answers to earlier requests that came since the last call, for
  // LateAnswers::answered().
  LateAnswers::Seen take_late_answers() { return std::exchange(late_seen_, {}); }

 private:
  struct Walk;  // what the round does with the packets of its bytes (see PacketWalker)
  struct Reply {
    std::uint8_t error;
    Clock::time_point at;
  };
  // When garbled bytes came: after `from`, by `to`.
  struct Garble {
    Clock::time_point from;
    Clock::time_point to;
  };

  void garble();
  // The request to ids_[index] went out before the answer to the one before it came.
  bool sent_before_the_answer_before(std::size_t index, Echo echo) const;
  // The request as it went to `id`.
  Request to(std::uint8_t id) const;

  RoundRequest request_;
  Request prototype_;          // to id 0
  bool copy_answers_ = false;  // a copy of the request reads as a status that answers it
  std::span<const std::uint8_t> ids_;
  const LateAnswers *late_;
  LateAnswers::Seen late_seen_;
  std::bitset<256> asked_;
  std::array<std::uint8_t, 256> place_{};  // of each id among ids_
  std::vector<Clock::time_point> sent_at_;
  std::array<std::uint8_t, 256> copies_{};
  std::array<Clock::time_point, 256> copy_at_{};   // the last copy's
  std::array<std::optional<Reply>, 256> replies_;  // the first status that is no copy
  std::vector<std::uint8_t> params_;               // each servo's, at its place
  std::size_t garbled_ = 0;
  bool in_garble_ = false;
  std::vector<Garble> garbles_;
  Clock::time_point drained_{};
  Clock::time_point now_{};
  PacketWalker walker_;
};

}  // namespace kaveno::transaction
