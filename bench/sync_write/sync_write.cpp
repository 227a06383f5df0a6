// KV_WriteSyncData of the panel's 17-byte block (five goal positions, one packet to every
// servo, no answer), beside the raw client writing the same packet to the same simulator.
#include <benchmark/benchmark.h>

#include "google_benchmark.h"
#include "raw_client.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

constexpr std::uint16_t kGoal = 2047;

}  // namespace

int main(int argc, char **argv) {
  const auto bus = bench::start_bus({1, 2, 3, 4, 5});
  const std::vector<std::uint8_t> block = bench::goal_block(kGoal);
  const auto length = static_cast<std::uint32_t>(block.size());

  benchmark::RegisterBenchmark("KV_WriteSyncData", [&](benchmark::State &state) {
    const bench::LibraryPort port(bus->device_path());
    double failed = 0;
    for (auto _ : state) {
      if (KV_WriteSyncData(port.get(), block.data(), length, nullptr) == 0) ++failed;
    }
    state.counters["failed"] = failed;
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("raw sync write", [&](benchmark::State &state) {
    bench::RawClient raw(bus->device_path());
    double failed = 0;
    for (auto _ : state) {
      if (!raw.sync_write(block)) ++failed;
    }
    state.counters["failed"] = failed;
  })->Unit(benchmark::kMicrosecond);

  const bench::Medians medians = bench::run_benchmarks(argc, argv);
  const bench::Median &library = medians.at("KV_WriteSyncData");
  const bench::Median &raw = medians.at("raw sync write");

  bench::heading("KV_WriteSyncData of the 17-byte block (medians of the repetitions)");
  bench::figure("KV_WriteSyncData wall per call", library.real, "us");
  bench::figure("KV_WriteSyncData CPU per call (calling thread)", library.cpu, "us");
  bench::figure("raw sync write wall per call", raw.real, "us");
  bench::figure("raw sync write CPU per call", raw.cpu, "us");
  bench::figure("wall / raw", library.real / raw.real, "x");
  bench::figure("CPU / raw", library.cpu / raw.cpu, "x");
  bench::figure("the packet's time on a 1000000-baud wire (23 bytes)", 230, "us");

  bench::Targets targets;
  targets.at_most("failed sync writes", library.counters.at("failed"), 0, "");
  return targets.finish();
}
