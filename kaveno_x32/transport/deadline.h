// One point in time that a whole transaction works towards, on the library's one clock.
#pragma once

#include <algorithm>
#include <chrono>

namespace kaveno {

using Clock = std::chrono::steady_clock;

namespace transport {

class Deadline {
 public:
  explicit Deadline(Clock::duration from_now) : at_(Clock::now() + from_now) {}
  explicit Deadline(Clock::time_point at) : at_(at) {}

  Clock::time_point at() const { return at_; }
  bool passed() const { return Clock::now() >= at_; }
  // Time left, never negative.
  Clock::duration remaining() const {
    return std::max(Clock::duration::zero(), at_ - Clock::now());
  }

 private:
  Clock::time_point at_;
};

}  // namespace transport
}  // namespace kaveno
