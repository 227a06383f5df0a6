// What lies between the servos and the client: the wire, where each byte takes its time at
// the line's baud rate, and the client's USB adapter, which may echo what the client sends
// and hold received bytes for its latency timer. No I/O here: the serving thread hands the
// bytes that are due to the terminal.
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

  // The client wrote `bytes`, seen at `now`, at `baud` on the line. Returns when their last
  // byte has reached the servos. An echoing adapter hears them on their way.
  Clock::time_point from_client(std::span<const std::uint8_t> bytes, Clock::time_point now,
                                std::uint32_t baud);
  // The servos send `bytes`, starting no earlier than `ready` and once the line is free.
  void to_client(std::span<const std::uint8_t> bytes, Clock::time_point ready, std::uint32_t baud);

  // The bytes the adapter passes to the client by `now`, in order.
  std::vector<std::uint8_t> due(Clock::time_point now);
  // When due() next has something, if anything is on its way.
  std::optional<Clock::time_point> next_due() const;

 private:
  struct TimedByte {
    Clock::time_point at;  // reaches the adapter
    std::uint8_t value;
  };

  // Puts `bytes` on the wire from `start` on; returns when the last one has passed.
  Clock::time_point transmit(std::span<const std::uint8_t> bytes, Clock::time_point start,
                             std::uint32_t baud, bool heard_by_adapter);
  std::optional<Clock::time_point> flush_at() const;
  void hold(std::uint8_t value, Clock::time_point at, std::vector<std::uint8_t> &out);

  Adapter adapter_;
  Clock::time_point line_free_{};
  std::deque<TimedByte> wire_;      // on their way to the adapter, in time order
  std::vector<std::uint8_t> held_;  // held by the adapter's latency timer
  Clock::time_point held_since_{};  // when the first of them came
};

}  // namespace vsb
