// KV_WriteSyncData of the panel's 17-byte block (five goal positions, one packet to every
// servo, no answer), beside the raw client writing the same packet to the same simulator.
#include <cstdio>
#include <functional>

#include "google_benchmark.h"
#include "raw_client.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

constexpr std::uint16_t kGoal = 2047;
// The panel sends one block every 10 ms. Back to back, the writes would outrun the simulator
// and measure how fast it empties the terminal; this untimed pause lets it catch up.
constexpr auto kBetweenWrites = std::chrono::microseconds(200);

// Registers `iterations` calls of `write` (in each repetition), counting those that fail.
void register_writes(const char *name, benchmark::IterationCount iterations,
                     std::function<bool()> write, std::size_t &failed) {
  benchmark::RegisterBenchmark(name,
                               [write, &failed](benchmark::State &state) {
                                 for (auto _ : state) {
                                   if (!write()) ++failed;
                                   bench::idle_untimed(state, kBetweenWrites);
                                 }
                               })
      ->Iterations(iterations)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char **argv) {
  bench::GoogleBenchmarkRun run(argc, argv);
  const auto bus = bench::start_bus({1, 2, 3, 4, 5});
  const std::vector<std::uint8_t> block = bench::goal_block(kGoal);
  const auto length = static_cast<std::uint32_t>(block.size());
  std::size_t library_failed = 0;
  std::size_t raw_failed = 0;

  const benchmark::IterationCount iterations = run.brief() ? 50 : 2000;
  // Both stay open; the raw client opens the terminal before the library takes exclusive
  // access to it, and the two never send at the same time.
  RawClient raw = bench::open_raw_client(bus->device_path());
  const bench::LibraryPort port(bus->device_path());
  register_writes(
      "KV_WriteSyncData", iterations,
      [&] { return KV_WriteSyncData(port.get(), block.data(), length, nullptr) != 0; },
      library_failed);
  register_writes(
      "raw sync write", iterations, [&] { return raw.sync_write(block); }, raw_failed);

  const bench::Medians medians = run.run();
  if (medians.size() < 2) {
    std::puts("a benchmark was filtered out: no comparison");
    return 0;
  }
  const bench::Median &library = medians.at("KV_WriteSyncData");
  const bench::Median &raw_median = medians.at("raw sync write");

  bench::heading("KV_WriteSyncData of the 17-byte block (medians of the repetitions)");
  bench::figure("KV_WriteSyncData wall per call", library.real, "us");
  bench::figure("KV_WriteSyncData CPU per call (calling thread)", library.cpu, "us");
  bench::figure("raw sync write wall per call", raw_median.real, "us");
  bench::figure("raw sync write CPU per call", raw_median.cpu, "us");
  bench::figure("wall / raw", library.real / raw_median.real, "x");
  bench::figure("CPU / raw", library.cpu / raw_median.cpu, "x");
  bench::figure("the packet's time on a 1000000-baud wire (23 bytes)", 230, "us");
  bench::figure("raw sync writes failed", static_cast<double>(raw_failed), "");

  bench::Targets targets;
  targets.at_most("failed sync writes", static_cast<double>(library_failed), 0, "");
  return targets.finish();
}
