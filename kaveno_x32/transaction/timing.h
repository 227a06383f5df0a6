// How long to wait for a servo: time-outs follow the wire.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kaveno::transaction {

// The longest return delay a servo can be set to (register 5: 254 x 2 us).
inline constexpr std::chrono::microseconds kMaxReturnDelay{508};
// Covers scheduling on a loaded machine and the turnaround of the adapter, while an absent
// servo at 1000000 baud is still given up on within 5 ms.
inline constexpr std::chrono::microseconds kResponseMargin{3000};
// After a servo did not answer in time, the line must stay quiet this long (plus the adapter
// latency and the user's extra time) before the next request, so that a late answer is not
// taken for the next one.
inline constexpr std::chrono::microseconds kLateAnswerQuiet{1000};
// Continuous noise cannot hold the next request back longer than this beyond that.
inline constexpr std::chrono::milliseconds kLateAnswerDrainLimit{20};

// Time of `bytes` on the wire at 10 bits a byte (8N1), rounded up.
std::chrono::microseconds wire_time(std::size_t bytes, std::uint32_t baud);

// From the start of sending a request of `request_bytes` until the last byte of an answer
// of `answer_bytes` can have arrived.
std::chrono::microseconds response_time(std::size_t request_bytes, std::size_t answer_bytes,
                                        std::uint32_t baud, std::chrono::microseconds latency,
                                        std::chrono::microseconds extra);

}  // namespace kaveno::transaction
