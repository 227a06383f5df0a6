// What lies between the servos and the client: the wire, where each byte takes its time at
// the line's baud rate, and the client's USB adapter, which may pass the client's writes on in
// USB frames, echo what the client sends and hold received bytes for its latency timer. The
// wire is half duplex: where bytes of two transmitters overlap, each garbles the other, and
// the adapter receives what the line then carries (line_receiver.h). No I/O here: the serving
// thread hands the bytes that are due to the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "line_receiver.h"
#include "virtual_servo_bus.h"

namespace vsb {

class ClientLink {
 public:
  // An adapter of this family passes at most this many bytes in one USB packet.
  static constexpr std::size_t kAdapterPacketBytes = 62;
  // A full-speed USB frame: an adapter sends a write of the client in the frame after it.
  static constexpr std::chrono::milliseconds kUsbFrame{1};

  void set_adapter(const Adapter &adapter) { adapter_ = adapter; }
  const Adapter &adapter() const { return adapter_; }

  struct FromClient {
    // When the byte has reached the servos; nothing when it met another byte on the wire.
    std::optional<Clock::time_point> heard;
    std::size_t garbled_answers = 0;  // answers it garbled that were whole until then
  };
  // The client wrote `value`, read at `now`, at `baud` on the line: it goes on the wire after
  // the client's earlier bytes (and with USB frames not before the next frame).
  FromClient from_client(std::uint8_t value, Clock::time_point now, std::uint32_t baud);
  // A servo sends `bytes`, starting at `ready`. Returns the answers it garbled that were whole
  // until then, itself among them.
  std::size_t to_client(std::span<const std::uint8_t> bytes, Clock::time_point ready,
                        std::uint32_t baud);

  // The bytes the adapter passes to the client by `now`, in order.
  std::vector<std::uint8_t> due(Clock::time_point now);
  // When due() next has something, if anything is on its way.
  std::optional<Clock::time_point> next_due() const;
  // The adapter was reset: the bytes it received and has not passed on yet are gone (those
  // still on the wire come after).
  void drop_held();

 private:
  static constexpr std::uint64_t kClient = 0;  // the transmitter of the client's bytes

  // A byte on the wire, from `start` to `end`, sent by the client or as part of an answer.
  struct OnWire {
    Clock::time_point start;
    Clock::time_point end;
    std::uint8_t value;
    std::uint64_t answer;  // its answer's number, or kClient
  };
  // The first bytes on the wire that overlap one another: one alone, or those of a collision.
  struct Overlap {
    std::size_t count;
    Clock::time_point received_by;  // when the adapter has received all it makes of them
  };

  // An answer on the wire, until its last byte is through.
  struct AnswerOnWire {
    std::uint64_t number;
    Clock::time_point end;
    bool garbled;
  };
  // What a byte put on the wire met there.
  struct Met {
    bool anything = false;
    std::size_t garbled_answers = 0;  // whole until then, its own among them
  };

  // The bit's time at `baud`; nothing when the wire is not simulated.
  Clock::duration bit_time(std::uint32_t baud) const;
  // Puts `byte` on the wire; where it overlaps other bytes, its answer and theirs are garbled.
  Met place(const OnWire &byte);
  // Marks the answer garbled: 1 when it was whole until then (a collision), else 0.
  std::size_t garble(std::uint64_t answer);
  Overlap first_overlap() const;
  // Takes the first bytes on the wire that overlap one another to the adapter's receiver.
  void receive(const Overlap &overlap);
  std::optional<Clock::time_point> flush_at() const;
  void hold(std::uint8_t value, Clock::time_point at, std::vector<std::uint8_t> &out);

  Adapter adapter_;
  Clock::duration bit_{};            // at the line's baud rate, as last sent at
  Clock::time_point client_free_{};  // when the client's last byte is through
  std::uint64_t answers_sent_ = 0;
  std::deque<OnWire> wire_;            // on the wire or due, by start
  std::deque<AnswerOnWire> answers_;   // not through yet, in the order sent
  std::deque<ReceivedByte> received_;  // by the adapter, in time order
  std::vector<std::uint8_t> held_;     // held by the adapter's latency timer
  Clock::time_point held_since_{};     // when the first of them came
};

}  // namespace vsb
