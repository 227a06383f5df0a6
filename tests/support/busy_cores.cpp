/*
 * Spins one thread per processor, and at least one because processors() can return 0, until the
 * destructor sets the shared flag and joins them.
 */
#include "busy_cores.h"

#include <algorithm>

#include "processors.h"

BusyCores::BusyCores() {
  const unsigned cores = std::max(1u, processors());
  for (unsigned i = 0; i < cores; ++i) {
    spinners_.emplace_back([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
      }
    });
  }
}

BusyCores::~BusyCores() {
  stop_ = true;
  for (std::thread &spinner : spinners_) spinner.join();
}
