// Runs the Google Benchmark programs one way: repetitions of every benchmark reported as
// aggregates only, fewer and shorter with --brief, and their medians handed back for the
// targets.
#pragma once

#include <map>
#include <string>

namespace bench {

struct Median {
  double real = 0;  // wall time per iteration, in the benchmark's time unit
  double cpu = 0;   // CPU time of the benchmark's thread per iteration
  std::map<std::string, double> counters;
};

// Keyed by benchmark name.
using Medians = std::map<std::string, Median>;

// Takes --brief and the flags of Google Benchmark; exits with status 2 on anything else.
Medians run_benchmarks(int argc, char **argv);

}  // namespace bench
