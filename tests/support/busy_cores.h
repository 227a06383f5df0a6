// Other work on every core of the machine: one spinning thread per processor the process may
// run on, for as long as the object lives. Tests and benchmarks run the servo library and the
// simulator beside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

class BusyCores {
 public:
  BusyCores();   // one spinning thread per processor
  ~BusyCores();  // stops them and waits for them
  BusyCores(const BusyCores &) = delete;
  BusyCores &operator=(const BusyCores &) = delete;

  std::size_t count() const { return spinners_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};
