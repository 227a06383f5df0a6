// What lies between the servos and the client: the wire, where each byte takes its time at
// the line's baud rate, and the client's USB adapter, which may echo what the client sends
// and hold received bytes for its latency timer. The wire is half duplex: a byte the client
// sends while a servo's answer is on it garbles both. No I/O here: the serving thread hands
// the bytes that are due to the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "virtual_servo_bus.h"

namespace vsb {

using Clock = std::chrono::steady_clock;

class ClientLink {
 public:
  // An adapter of this family passes at most this many bytes in one USB packet.
  static constexpr std::size_t kAdapterPacketBytes = 62;

  void set_adapter(const Adapter &adapter) { adapter_ = adapter; }
  const Adapter &adapter() const { return adapter_; }

  struct FromClient {
    // When the byte has reached the servos; nothing when it met an answer on the wire.
    std::optional<Clock::time_point> heard;
    bool garbled_answer = false;  // the answer it met was whole until then: one collision
  };
  // The client wrote `value`, seen at `now`, at `baud` on the line: it goes on the wire after
  // the client's earlier bytes, and an echoing adapter hears it there. A byte that meets a
  // servo's answer on the wire is garbled, and so is the rest of that answer.
  FromClient from_client(std::uint8_t value, Clock::time_point now, std::uint32_t baud);
  // The servos send `bytes`, starting no earlier than `ready` and once their earlier answers
  // are through.
  void to_client(std::span<const std::uint8_t> bytes, Clock::time_point ready, std::uint32_t baud);

  // The bytes the adapter passes to the client by `now`, in order.
  std::vector<std::uint8_t> due(Clock::time_point now);
  // When due() next has something, if anything is on its way.
  std::optional<Clock::time_point> next_due() const;

 private:
  struct TimedByte {
    Clock::time_point at;  // reaches the adapter
    std::uint8_t value;
    std::uint64_t answer;  // the answer it belongs to; 0 for the echo
  };
  // An answer on the wire, from its first byte to its last.
  struct AnswerOnWire {
    std::uint64_t number;
    Clock::time_point start;
    Clock::time_point end;
    bool garbled;
  };

  // Puts `bytes` on the wire from `start` on, as part of `answer` (0: the echo), and returns
  // when the last one has passed.
  Clock::time_point transmit(std::span<const std::uint8_t> bytes, Clock::time_point start,
                             std::uint32_t baud, std::uint64_t answer);
  // Garbles the answers on the wire between `start` and `end`; true when one was whole.
  bool garble_answers(Clock::time_point start, Clock::time_point end);
  std::optional<Clock::time_point> flush_at() const;
  void hold(std::uint8_t value, Clock::time_point at, std::vector<std::uint8_t> &out);

  Adapter adapter_;
  Clock::time_point client_free_{};   // when the client's last byte is through
  Clock::time_point answers_free_{};  // when the servos' last answer is through
  std::deque<AnswerOnWire> answers_;  // on the wire or due, in time order
  std::uint64_t answers_sent_ = 0;
  std::deque<TimedByte> wire_;      // on their way to the adapter, in time order
  std::vector<std::uint8_t> held_;  // held by the adapter's latency timer
  Clock::time_point held_since_{};  // when the first of them came
};

}  // namespace vsb
