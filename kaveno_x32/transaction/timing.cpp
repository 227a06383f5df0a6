/*
 * Turns byte counts and a baud rate into the shortest time-out a request may get, without any
 * learned state.
 */
#include "timing.h"

namespace kaveno::transaction {

std::chrono::microseconds wire_time(std::size_t bytes, std::uint32_t baud) {
  const std::uint64_t bits = std::uint64_t{bytes} * 10;
  return std::chrono::microseconds((bits * 1'000'000 + baud - 1) / baud);
}

std::chrono::microseconds response_time(std::size_t request_bytes, std::size_t answer_bytes,
                                        std::uint32_t baud, std::chrono::microseconds latency,
                                        std::chrono::microseconds extra) {
  // For 14 bytes at 1000000 baud and a latency of 1 ms: 140 + 508 + 1000 + 3000 = 4648 us, before
  // extra.
  return wire_time(request_bytes + answer_bytes, baud) + kMaxReturnDelay + latency +
         kResponseMargin + extra;
}

}  // namespace kaveno::transaction
