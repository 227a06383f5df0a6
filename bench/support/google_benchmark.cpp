/*
 * Wraps Google Benchmark so that a program gets its medians back as data. The constructor builds
 * the argument list; run() hands it to the library, runs the registered benchmarks through a
 * reporter that records medians while printing, and returns the map. Benchmarks have to be
 * registered before run().
 */
#include "google_benchmark.h"

#include <cstdlib>
#include <string_view>
#include <thread>

namespace bench {

namespace {

// Shows the runs as usual and keeps each benchmark's median.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  explicit MedianCollector(Medians &medians) : medians_(medians) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        // Keyed by the bare function name, without suffixes such as the iteration count, so
        // callers can look up the name they registered.
        medians_[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Medians &medians_;
};

}  // namespace

void idle_untimed(benchmark::State &state, std::chrono::microseconds pause) {
  state.PauseTiming();
  std::this_thread::sleep_for(pause);
  state.ResumeTiming();
}

GoogleBenchmarkRun::GoogleBenchmarkRun(int argc, char **argv)
    : args_{argv[0], "--benchmark_report_aggregates_only=true", "--benchmark_repetitions=10"} {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--brief") {
      brief_ = true;
      // Added after the default of 10 repetitions, since the last value of a repeated flag holds.
      args_.insert(args_.end(), {"--benchmark_repetitions=3", "--benchmark_min_time=0.002"});
    } else {
      args_.emplace_back(argv[i]);
    }
  }
}

Medians GoogleBenchmarkRun::run() {
  std::vector<char *> pointers;
  for (std::string &arg : args_) pointers.push_back(arg.data());
  int count = static_cast<int>(pointers.size());
  benchmark::Initialize(&count, pointers.data());
  // Initialize has taken the flags it knows out of the array and lowered count to match.
  if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) std::exit(2);

  Medians medians;
  MedianCollector reporter(medians);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return medians;
}

}  // namespace bench
