// How long a request waits for its answer, and how long after that its answer may still come
// late. One rule for every request of a handle:
//
//   time-out = wire + margin + extra
//              + the larger of (return delay + published latency) and the allowance
//              + grace, for a servo that answered its last request (for every servo while patient)
//
//   wire          the bytes of the request and of the answer (of its first byte while none
//                 has come) at 10 bits a byte at the port's baud rate
//   margin        kResponseMargin: scheduling on a loaded machine, the adapter's turnaround
//   extra         what the user adds (KV_SetTimeOutOffset)
//   return delay  kMaxReturnDelay, the longest a servo can be set to
//   published     the latency timer the adapter's driver publishes, if it does
//   allowance     the time beyond the wire as learned from answers (TimeBeyondWire); while
//                 patient, a slow adapter's latency and the return delay; otherwise nothing
//   patient       no answer seen yet, and fewer than kPatientRequests requests unanswered
//   grace         kPresentGrace
//
//   late horizon  = kLateHorizon (kLateHorizonAfterLate once a late answer came) + extra
//
// A scan sends its pings back to back and then waits for the answers of the whole round:
//
//   ping spacing  = wire of a ping and of its answer + return delay + kPingMargin
//   round time-out = wire + margin + extra + the larger of (return delay + published latency),
//                    the allowance and (a slow adapter's latency + return delay)
//
// No grace, since most ids of a scan are absent, and always as patient as a new handle, so
// that a handle that has not learned its adapter yet misses no servo behind it.
#pragma once

#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "deadline.h"
#include "time_beyond_wire.h"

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
// So that a stall of the machine does not make a present servo look absent; one that did not
// answer is given up on quickly.
inline constexpr std::chrono::milliseconds kPresentGrace{50};
// How long after its time-out the answer to a request may still come: adapters hold answers
// up to this long...
inline constexpr std::chrono::milliseconds kLateHorizon{20};
// ... and up to this long once a handle has seen a late answer.
inline constexpr std::chrono::milliseconds kLateHorizonAfterLate{100};

// After the return delay and the answer's bytes, before a scan's next ping goes out: the write
// of a ping may reach the wire a little later than the one before it.
inline constexpr std::chrono::microseconds kPingMargin{100};

// Time of `bytes` on the wire at 10 bits a byte (8N1), rounded up.
std::chrono::microseconds wire_time(std::size_t bytes, std::uint32_t baud);

// How long after `wire_done`, when a request's and its answer's bytes alone would have been
// through, the answer came at `now`: never negative.
Clock::duration beyond_wire(Clock::time_point wire_done, Clock::time_point now);

// The wire time of a ping and of its answer at `baud`, and the spacing of a scan's pings.
Clock::duration ping_wire(std::uint32_t baud);
Clock::duration ping_spacing(std::uint32_t baud);

class TimeOuts {
 public:
  explicit TimeOuts(std::chrono::microseconds published_latency = {})
      : published_latency_(published_latency) {}
  void set_extra(std::chrono::milliseconds extra) { extra_ = extra; }

  // For a request to `id` (nothing: any servo) whose bytes and answer take `wire`.
  Clock::duration time_out(std::optional<std::uint8_t> id, Clock::duration wire) const;
  // For the answers of a scan's round of pings, from its last ping on.
  Clock::duration round_time_out(Clock::duration wire) const;
  Clock::duration late_horizon() const;

  // The answer to a request to `id` came `beyond` its wire time after the request.
  void answered(std::optional<std::uint8_t> id, Clock::duration beyond);
  void unanswered(std::optional<std::uint8_t> id);
  // Pings to `ids`, sent in one round, went unanswered: one wait of the handle.
  void unanswered(std::span<const std::uint8_t> ids);
  // An answer came `beyond` its wire time after its request, which had timed out.
  void answered_late(Clock::duration beyond);

 private:
  bool patient() const;
  Clock::duration allowance() const;

  std::chrono::microseconds published_latency_;
  std::chrono::milliseconds extra_{};
  TimeBeyondWire beyond_wire_;
  int patient_requests_left_ = kPatientRequests;
  bool saw_late_answer_ = false;
  std::bitset<256> answered_;  // the servos that answered their last request
};

}  // namespace kaveno::transaction
