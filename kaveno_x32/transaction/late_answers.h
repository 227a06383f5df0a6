// Requests that went unanswered while their answer may still come. Such an answer is late:
// it is recognised as late and never taken for the answer to a later request.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "answer_finder.h"
#include "packet.h"
#include "request.h"

namespace kaveno::transaction {

class LateAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  // `request`, answered by what `expected` describes, was sent at `sent` and timed out; its
  // answer may come until `until`. `wire` is the time of its bytes and its answer's.
  void add(const Request &request, const Expected &expected, Clock::time_point sent,
           Clock::time_point until, Clock::duration wire);

  // Whether an unanswered request's answer may still come.
  bool any_open() const;
  // Until when an answer from `id` may still come late, if it may.
  std::optional<Clock::time_point> open_until(std::uint8_t id) const;

  // True when `packet`, arriving now, answers or echoes a request whose answer may still come.
  bool matches(const protocol::Packet &packet) const;
  // The same; an answer also closes that request, and how much later than its wire time it
  // came is kept for take_excess().
  bool recognise(const protocol::Packet &packet);
  // The largest excess of the late answers recognised since the last call.
  std::optional<Clock::duration> take_excess();

  // Bytes read between transactions: the late answers among them are recognised, the rest
  // is dropped. A packet may come in pieces, until forget_partial().
  void take_bytes(std::span<const std::uint8_t> bytes);
  void forget_partial() { partial_size_ = 0; }

 private:
  struct Unanswered {
    Request request;
    Expected expected;
    Clock::time_point sent;
    Clock::time_point until;
    Clock::duration wire;
  };
  static constexpr std::size_t kCapacity = 16;

  std::array<Unanswered, kCapacity> open_{};
  std::size_t count_ = 0;
  std::optional<Clock::duration> excess_;
  // Bytes from the first header whose packet is not complete yet (shorter than a packet), and
  // room for more.
  std::array<std::uint8_t, 2 * protocol::kMaxPacket> partial_{};
  std::size_t partial_size_ = 0;

  void close(std::size_t index);
  bool begins_open(std::span<const std::uint8_t> partial) const;
  // The open request that `packet` answers or echoes, if any; `answer` says which.
  std::optional<std::size_t> find(const protocol::Packet &packet, Clock::time_point now,
                                  bool &answer) const;
};

}  // namespace kaveno::transaction
