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
//   late horizon  = kLateHorizon (kLateHorizonAfterLate once a late answer came) + extra;
//                   kLongestAdapterLatency + extra while patient: until the handle has heard
//                   an answer, its adapter may hold one as long as any adapter can
//
// A round (a scan's pings, a read of many servos) sends its requests back to back and then
// waits for the answers of the whole round:
//
//   spacing        = wire of a request and of its answer + return delay + kRoundMargin
//                    (+ kUsbFrame a repeat, which goes out where a request may have met a
//                    collision; a last repeat waits out the answer window of each request
//                    where they fit in the budget)
//   round time-out = wire + margin + extra + the larger of (return delay + published latency),
//                    the allowance and (a slow adapter's latency + return delay)
//   answer window  = kUsbFrame + round time-out: how long after a request went out bytes
//                    of its answer, or of a collision it met, may come
//   listened until = last request + round time-out (as learned from the round's answers)
//                    + late horizon: the end of a scan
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
// ... and, until a handle has heard an answer, as long as the longest latency timer a USB
// adapter can be set to: an empty bus and a slow adapter look alike until then, and an answer
// taken after its horizon could pass for the answer to the next request of its size.
inline constexpr std::chrono::milliseconds kLongestAdapterLatency{255};

// After the return delay and the answer's bytes, before a round's next request goes out: the
// write of a request may reach the wire a little later than the one before it.
inline constexpr std::chrono::microseconds kRoundMargin{100};
// A full-speed USB adapter sends what it is written in its next frame: a request reaches the
// wire up to this much late, and one written less than a frame after another may follow it
// back to back.
inline constexpr std::chrono::milliseconds kUsbFrame{1};

// Time of `bytes` on the wire at 10 bits a byte (8N1), rounded up.
std::chrono::microseconds wire_time(std::size_t bytes, std::uint32_t baud);

// How long after `wire_done`, when a request's and its answer's bytes alone would have been
// through, the answer came at `now`: never negative.
Clock::duration beyond_wire(Clock::time_point wire_done, Clock::time_point now);

// When the answer to a request that went out is due: its first byte, and all of it; and when
// the request's bytes and the answer's would have been through the wire.
struct AnswerDue {
  Clock::time_point wire_done;
  transport::Deadline first_byte;
  transport::Deadline whole;
};

// Where bytes of a round came garbled, it asks again the servos left unanswered whose requests
// went out around them, this many times at most, each time one USB frame further apart; the
// last time, where they fit in the round's budget so, one at a time, each once the one before
// can no longer be answered (its answer window), so that garble tells which servo it was.
inline constexpr int kRepeats = 3;
// How much further apart than the spacing the `count` requests of a round's `repeat` go (0:
// the round itself), given its answer window and budget.
Clock::duration repeat_extra(int repeat, std::size_t count, Clock::duration answer_window,
                             Clock::duration budget);

// How many of a round's requests, each with its answer `exchange_bytes` on the wire, fit in
// `budget` at `baud`: at least one.
std::size_t requests_within(Clock::duration budget, std::size_t exchange_bytes, std::uint32_t baud);

// The requests of a round at `baud`, each with its answer `exchange_bytes` on the wire, one
// spacing (and `extra` more) after the other from `start` on.
class RoundPace {
 public:
  RoundPace(std::size_t exchange_bytes, std::uint32_t baud, Clock::time_point start,
            Clock::duration extra = {});

  // When the next request is to go out.
  transport::Deadline next() const { return transport::Deadline(planned_); }
  // A request goes out at `at`: until when its write may take, and when its bytes and its
  // answer's would have been through the wire. The requests keep to their plan while each goes
  // out in time; one that goes out late moves the next, so that it never follows by less than
  // the spacing less half of kRoundMargin.
  struct Sent {
    transport::Deadline written_by;
    Clock::time_point wire_done;
  };
  Sent going_out(Clock::time_point at);

 private:
  Clock::duration wire_;
  Clock::duration spacing_;
  Clock::time_point planned_;
};

class TimeOuts {
 public:
  explicit TimeOuts(std::chrono::microseconds published_latency = {})
      : published_latency_(published_latency) {}
  void set_extra(std::chrono::milliseconds extra) { extra_ = extra; }

  // For a request to `id` (nothing: any servo) whose bytes and answer take `wire`.
  Clock::duration time_out(std::optional<std::uint8_t> id, Clock::duration wire) const;
  // For a request of `request_bytes` to `id` (nothing: any servo) that went out at `sent` at
  // `baud`, answered by `answer_bytes`: the wire counts the request and the answer's first
  // byte for the first deadline, the request and the whole answer for the second.
  AnswerDue answer_due(std::optional<std::uint8_t> id, std::size_t request_bytes,
                       std::size_t answer_bytes, std::uint32_t baud, Clock::time_point sent) const;
  // How long the answers of a round at `baud` may take after its last request went out, each
  // with its answer `exchange_bytes` on the wire.
  Clock::duration round_time_out(std::size_t exchange_bytes, std::uint32_t baud) const;
  // How long after a round's request went out bytes of its answer, or of a collision it met
  // on the wire, may come.
  Clock::duration answer_window(std::size_t exchange_bytes, std::uint32_t baud) const {
    return kUsbFrame + round_time_out(exchange_bytes, baud);
  }
  Clock::duration late_horizon() const;
  // Until when an answer due whole at `due` may still come late: the late horizon after it.
  Clock::time_point late_until(const transport::Deadline &due) const {
    return due.at() + late_horizon();
  }
  // Until when the answers of a round at `baud` whose last request went out at `last_sent`
  // may still come, as the handle knows its adapter now (after the round's answers taught it).
  Clock::time_point round_late_until(std::size_t exchange_bytes, std::uint32_t baud,
                                     Clock::time_point last_sent) const {
    return late_until(transport::Deadline(last_sent + round_time_out(exchange_bytes, baud)));
  }
  // Nothing came while a round listened until round_late_until(): no adapter holds answers
  // back, and the handle is patient no longer.
  void heard_nothing_held();

  // The answer to a request to `id` came `beyond` its wire time after the request.
  void answered(std::optional<std::uint8_t> id, Clock::duration beyond);
  void unanswered(std::optional<std::uint8_t> id);
  // Requests to `ids`, sent in one round, went unanswered: one wait of the handle.
  void unanswered(std::span<const std::uint8_t> ids);
  // An answer came `beyond` its wire time after its request, which had timed out.
  void answered_late(Clock::duration beyond);

 private:
  // The time-out of a request to `id` beyond its wire: all of the rule but the wire.
  Clock::duration past_wire(std::optional<std::uint8_t> id) const;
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
