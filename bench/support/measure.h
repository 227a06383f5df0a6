// Per-call timing: wall time of every call, and the CPU time of the calling thread only (an
// in-process simulator runs on a thread of its own and must not count).
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// CPU time the calling thread has used so far (CLOCK_THREAD_CPUTIME_ID).
std::chrono::nanoseconds thread_cpu_time();

double to_us(Clock::duration duration);

struct Summary {
  std::size_t count = 0;
  double median_us = 0;
  double p99_us = 0;
  double max_us = 0;
};

// Median, 99th percentile (nearest rank) and maximum of samples in microseconds.
Summary summarize(std::vector<double> samples_us);

class CallTimer {
 public:
  // Runs `call` `count` times, timing each call; the thread's CPU time is taken over the
  // whole batch, since reading that clock is a system call of its own.
  template <typename Call>
  void run(std::size_t count, Call call) {
    const auto cpu_start = thread_cpu_time();
    for (std::size_t i = 0; i < count; ++i) {
      const auto start = Clock::now();
      call();
      wall_us_.push_back(to_us(Clock::now() - start));
    }
    cpu_ += thread_cpu_time() - cpu_start;
  }

  Summary wall() const { return summarize(wall_us_); }
  std::size_t count_above(double limit_us) const;
  double cpu_per_call_us() const;

 private:
  std::vector<double> wall_us_;
  std::chrono::nanoseconds cpu_{};
};

}  // namespace bench
