#include "google_benchmark.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace bench {

namespace {

// Shows the runs as usual and keeps each benchmark's median.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  explicit MedianCollector(Medians &medians) : medians_(medians) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      Median &median = medians_[run.run_name.function_name];
      median.real = run.GetAdjustedRealTime();
      median.cpu = run.GetAdjustedCPUTime();
      for (const auto &[name, counter] : run.counters) median.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Medians &medians_;
};

}  // namespace

Medians run_benchmarks(int argc, char **argv) {
  std::vector<std::string> args{argv[0], "--benchmark_report_aggregates_only=true",
                                "--benchmark_repetitions=10"};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--brief") {
      args.insert(args.end(), {"--benchmark_repetitions=3", "--benchmark_min_time=0.002"});
    } else {
      args.emplace_back(argv[i]);
    }
  }
  std::vector<char *> pointers;
  for (std::string &arg : args) pointers.push_back(arg.data());
  int count = static_cast<int>(pointers.size());
  benchmark::Initialize(&count, pointers.data());
  if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) std::exit(2);

  Medians medians;
  MedianCollector reporter(medians);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return medians;
}

}  // namespace bench
