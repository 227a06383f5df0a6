// A progress bar on standard error, drawn only where someone watches it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace servo_bus {

class Progress {
 public:
  // Drawn when `shown`; `total` steps make the whole bar.
  Progress(bool shown, std::size_t total);
  ~Progress();  // clears the bar's line
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // `steps` more done (one by default); `label` says what is being done.
  void step(const std::string &label, std::size_t steps = 1);

 private:
  void draw(const std::string &label);

  bool shown_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace servo_bus
