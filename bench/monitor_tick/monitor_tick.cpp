// One tick of the panel's position monitor: KV_ReadWordData of register 36 of servos 1 to 5,
// all five present, and all five absent (unplugged).
#include <benchmark/benchmark.h>

#include <thread>

#include "google_benchmark.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

// The panel's ticks are 100 ms apart, so each starts on an idle bus. This much untimed pause
// between ticks already ends the quiet that the library keeps after a time-out before its
// next request, and lets the simulator's thread fall asleep as it would between the
// panel's ticks.
constexpr auto kBetweenTicks = std::chrono::milliseconds(3);

// Registers one benchmark of monitor ticks on `bus`.
void register_ticks(const char *name, const vsb::VirtualServoBus &bus) {
  benchmark::RegisterBenchmark(name, [&bus](benchmark::State &state) {
    const bench::LibraryPort port(bus.device_path());
    double failed = 0;
    for (auto _ : state) {
      for (std::uint8_t id = 1; id <= 5; ++id) {
        std::uint16_t value = 0;
        std::uint16_t word = 0;
        if (KV_ReadWordData(port.get(), id, bench::kPresentPosition, &value, &word) == 0) ++failed;
      }
      state.PauseTiming();
      std::this_thread::sleep_for(kBetweenTicks);
      state.ResumeTiming();
    }
    state.counters["failed reads"] = benchmark::Counter(failed, benchmark::Counter::kAvgIterations);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char **argv) {
  const auto present = bench::start_bus({1, 2, 3, 4, 5});
  const auto absent = bench::start_bus({10});
  register_ticks("monitor tick, five present", *present);
  register_ticks("monitor tick, five absent", *absent);

  const bench::Medians medians = bench::run_benchmarks(argc, argv);
  const bench::Median &all_present = medians.at("monitor tick, five present");
  const bench::Median &all_absent = medians.at("monitor tick, five absent");

  bench::heading("monitor tick: five reads of register 36 (medians of the repetitions)");
  bench::figure("five present: wall", all_present.real, "ms");
  bench::figure("five present: CPU of the calling thread", all_present.cpu, "ms");
  bench::figure("five present: failed reads per tick", all_present.counters.at("failed reads"), "");
  bench::figure("five absent: wall (the panel freezes this long)", all_absent.real, "ms");
  bench::figure("five absent: CPU of the calling thread", all_absent.cpu, "ms");
  bench::figure("five absent: failed reads per tick", all_absent.counters.at("failed reads"), "");

  bench::Targets targets;
  targets.at_most("monitor tick, five present", all_present.real, 1, "ms");
  targets.at_most("monitor tick, five absent", all_absent.real, 25, "ms");
  targets.at_most("failed reads of present servos per tick",
                  all_present.counters.at("failed reads"), 0, "");
  return targets.finish();
}
