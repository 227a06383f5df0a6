// What the adapter's receiver makes of bytes from two transmitters that overlap on the wire.
// The line idles high and a low bit wins, so it carries the AND of the bits on it; the UART
// finds each start bit, samples the middle of every bit at its own rate and passes the byte
// on, or a 0 where the stop bit is missing (a framing error, as Linux reads one in raw mode).
// No I/O, no clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace vsb {

using Clock = std::chrono::steady_clock;

// A byte on the line: 10 bits from `start` (start bit, 8 data bits from the lowest, stop bit).
struct LineByte {
  Clock::time_point start;
  std::uint8_t value;
};

// A byte the receiver took, complete at `at`.
struct ReceivedByte {
  Clock::time_point at;
  std::uint8_t value;
};

// The bytes the receiver takes from `bytes`, in order of their start, each bit `bit` long.
std::vector<ReceivedByte> receive_line(std::span<const LineByte> bytes, Clock::duration bit);

}  // namespace vsb
