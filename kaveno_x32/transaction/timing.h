// How long to wait for a servo: the least time-out follows the wire.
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
// Until a handle has seen its first answer, it allows for an adapter that holds answers this
// long (the factory latency timer of common USB adapters)...
inline constexpr std::chrono::milliseconds kSlowAdapterLatency{16};
// ... for this many requests: a handle that heard nothing after them has no slow adapter to
// wait for, only absent servos (five: as many as the panel reads in a tick).
inline constexpr int kPatientRequests = 5;
// A servo that answered its last request (and, until the handle has heard anything, every
// servo) gets this much more time, so that a stall of the machine does not make it look
// absent; one that did not answer is given up on quickly.
inline constexpr std::chrono::milliseconds kPresentGrace{50};
// How long after its time-out the answer to a request may still come: adapters hold answers
// up to this long...
inline constexpr std::chrono::milliseconds kLateHorizon{20};
// ... and up to this long once a handle has seen a late answer.
inline constexpr std::chrono::milliseconds kLateHorizonAfterLate{100};

// Time of `bytes` on the wire at 10 bits a byte (8N1), rounded up.
std::chrono::microseconds wire_time(std::size_t bytes, std::uint32_t baud);

// The least time from the start of sending a request of `request_bytes` until the last byte
// of an answer of `answer_bytes` can have arrived: the wire, the longest return delay, the
// adapter latency the driver publishes, a margin, and the user's extra time.
std::chrono::microseconds response_time(std::size_t request_bytes, std::size_t answer_bytes,
                                        std::uint32_t baud, std::chrono::microseconds latency,
                                        std::chrono::microseconds extra);

}  // namespace kaveno::transaction
