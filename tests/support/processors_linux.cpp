/*
 * Counts the processors in the affinity mask, or falls back on hardware_concurrency() if that call
 * fails.
 */
#include "processors.h"

#include <sched.h>

#include <thread>

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
  return static_cast<unsigned>(CPU_COUNT(&set));
}
