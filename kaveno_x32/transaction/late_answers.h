// Requests that went unanswered while their answer may still come. Such an answer is late:
// it is recognised as late and never taken for the answer to a later request.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "deadline.h"
#include "packet.h"
#include "packet_walker.h"
#include "request.h"

namespace kaveno::transaction {

class LateAnswers {
 public:
  static constexpr std::size_t kCapacity = 16;  // unanswered requests kept at most

  // Late answers recognised in received bytes and not learned from yet: what they answered,
  // and the longest time beyond the wire among them. The requests are known by their place,
  // so answered() takes it before anything else changes the requests kept.
  struct Seen {
    std::bitset<kCapacity> requests;  // by their place among the unanswered requests
    std::bitset<256> round;           // the requests of rounds, by their servo
    std::optional<Clock::duration> beyond_wire;
  };

  // `request`, answered by what `expected` describes, timed out; its bytes and its answer's
  // would have been through the wire at `wire_done`, and its answer may come until `until`.
  void add(const Request &request, const Expected &expected, Clock::time_point wire_done,
           Clock::time_point until);
  // `request`s to `ids`, sent in one round, went unanswered; the bytes of request i and its
  // answer's would have been through the wire at wire_done[i], and the answers may come until
  // `until`.
  void add_round(const RoundRequest &request, std::span<const std::uint8_t> ids,
                 std::span<const Clock::time_point> wire_done, Clock::time_point until);

  // Whether an unanswered request's answer may still come.
  bool any_open() const;
  // Until when an answer from `id` may still come late, if it may.
  std::optional<Clock::time_point> open_until(std::uint8_t id) const;

  // True when `packet`, arriving now, answers or echoes a request whose answer may still
  // come and that `seen` does not hold answered already. An answer is added to `seen`, with
  // how long beyond its wire time it came.
  bool recognise(const protocol::Packet &packet, Seen &seen) const;
  // The late answers `seen` came: the requests they answered are closed, and so is the window
  // of the rounds once it has passed. Nothing open: nothing to do, and no clock read.
  void answered(const Seen &seen) {
    if (count_ > 0 || any_in_round_) close_answered(seen);
  }

  // Bytes read between transactions: the late answers among them, to learn from (answered());
  // the rest is dropped. A packet may come in pieces, until forget_partial().
  Seen take_bytes(std::span<const std::uint8_t> bytes);
  void forget_partial() { walker_.clear(); }

 private:
  struct Unanswered {
    Request request;
    Expected expected;
    Clock::time_point wire_done;
    Clock::time_point until;
  };
  struct Walk;  // what the tracker does with the packets of the bytes it takes

  void close(std::size_t index);
  void close_answered(const Seen &seen);
  bool round_open(Clock::time_point now) const { return any_in_round_ && round_until_ > now; }
  // The answer to a request whose bytes and answer's would have been through at `wire_done`
  // came `now`: `seen` keeps the longest time beyond the wire.
  static void answered_late(Seen &seen, Clock::time_point wire_done, Clock::time_point now);

  std::array<Unanswered, kCapacity> open_{};
  std::size_t count_ = 0;
  // The unanswered requests of rounds, too many for those above: one window for all.
  std::bitset<256> in_round_;
  bool any_in_round_ = false;  // since the window last closed
  std::array<RoundRequest, 256> round_sent_{};
  std::array<Clock::time_point, 256> round_wire_done_{};
  Clock::time_point round_until_{};
  PacketWalker walker_;
};

}  // namespace kaveno::transaction
