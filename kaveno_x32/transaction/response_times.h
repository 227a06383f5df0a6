// How long each request of one handle waits for its answer, and how long after that its
// answer may still come late. Time-outs follow the wire at the least and learn the adapter
// from the answers the handle sees.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "round_trip.h"
#include "timing.h"

namespace kaveno::transaction {

class ResponseTimes {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // `published_latency`: the adapter's latency timer as its driver publishes it, if it does.
  explicit ResponseTimes(std::chrono::microseconds published_latency = {})
      : published_latency_(published_latency) {}
  void set_extra(std::chrono::milliseconds extra) { extra_ = extra; }

  // From the start of sending a request of `request_bytes` to `id` (nothing: any servo)
  // until the last byte of its answer of `answer_bytes` is due.
  Duration time_out(std::optional<std::uint8_t> id, std::size_t request_bytes,
                    std::size_t answer_bytes, std::uint32_t baud) const;
  // How long after its time-out the answer to a request may still come.
  Duration late_horizon() const;

  // The answer to a request to `id` came `round_trip` after it was sent; `wire` is the time
  // of the request's and the answer's bytes.
  void answered(std::optional<std::uint8_t> id, Duration round_trip, Duration wire);
  void unanswered(std::optional<std::uint8_t> id);
  // An answer came `excess` beyond its wire time after its request, which had timed out.
  void late_answer(Duration excess);

 private:
  enum class Presence : std::uint8_t { kUnknown, kAnswered, kUnanswered };

  // What the adapter and the servo may add beyond the wire.
  Duration allowance() const;

  std::chrono::microseconds published_latency_;
  std::chrono::microseconds extra_{};
  RoundTripEstimate estimate_;
  int patient_requests_left_ = kPatientRequests;
  bool saw_late_answer_ = false;
  std::array<Presence, 256> presence_{};
};

}  // namespace kaveno::transaction
