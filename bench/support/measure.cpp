/*
 * Turns timings into summary figures. Wall times are kept as microseconds, one sample per call,
 * while CPU time is a single total that is divided by the number of samples.
 */
#include "measure.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace bench {

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double to_us(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

// Takes the samples by value because sorting reorders them; no samples give all zeros.
Summary summarize(std::vector<double> samples_us) {
  if (samples_us.empty()) return {};
  std::sort(samples_us.begin(), samples_us.end());
  const std::size_t count = samples_us.size();
  const auto rank = [&](double fraction) {
    // Nearest rank counts from 1: 150 samples give 0.99 * 150 = 148.5, rounded up to 149, so
    // element 148. The clamp keeps the index inside the samples.
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(count)));
    return samples_us[std::clamp<std::size_t>(index, 1, count) - 1];
  };
  const double median = count % 2 == 1 ? samples_us[count / 2]
                                       : (samples_us[count / 2 - 1] + samples_us[count / 2]) / 2;
  return {count, median, rank(0.99), samples_us.back()};
}

std::size_t CallTimer::count_above(double limit_us) const {
  return static_cast<std::size_t>(std::count_if(wall_us_.begin(), wall_us_.end(),
                                                [limit_us](double us) { return us > limit_us; }));
}

double CallTimer::cpu_per_call_us() const {
  if (wall_us_.empty()) return 0;
  return std::chrono::duration<double, std::micro>(cpu_).count() /
         static_cast<double>(wall_us_.size());
}

}  // namespace bench
