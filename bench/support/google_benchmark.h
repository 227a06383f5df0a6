// Runs the Google Benchmark programs one way: repetitions of every benchmark reported as
// aggregates only, fewer and shorter with --brief, and their medians handed back for the
// targets.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Sleeps for `pause` with the clocks of `state` stopped, as the panel's calls come with
// time between them.
void idle_untimed(benchmark::State &state, std::chrono::microseconds pause);

struct Median {
  double real = 0;  // wall time per iteration, in the benchmark's time unit
  double cpu = 0;   // CPU time of the benchmark's thread per iteration
};

// Keyed by benchmark name; a benchmark left out by --benchmark_filter has none.
using Medians = std::map<std::string, Median>;

class GoogleBenchmarkRun {
 public:
  // Takes --brief; every other argument goes to Google Benchmark, which exits with status 2
  // on one it does not know.
  GoogleBenchmarkRun(int argc, char **argv);

  bool brief() const { return brief_; }
  // Runs the registered benchmarks.
  Medians run();

 private:
  bool brief_ = false;
  std::vector<std::string> args_;
};

}  // namespace bench
