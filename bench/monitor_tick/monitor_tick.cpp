// One tick of the panel's position monitor: KV_ReadWordData of register 36 of servos 1 to 5,
// all five present, and all five absent (unplugged); and the first tick of a new handle, which
// allows for a slow adapter until it has heard an answer.
#include <cstdio>
#include <thread>

#include "measure.h"

#include "google_benchmark.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

// The panel's ticks are 100 ms apart, so each starts on an idle bus. This much untimed pause
// between ticks already outlasts the time after a time-out in which a late answer of an
// absent servo could still come, which the next request to it waits out, and lets the
// simulator's thread fall asleep as it would between the panel's ticks.
constexpr auto kBetweenTicks = std::chrono::milliseconds(10);

struct Tally {
  std::size_t ticks = 0;
  std::size_t failed_reads = 0;
};

// Registers `iterations` monitor ticks on `bus` (in each repetition).
void register_ticks(const char *name, const vsb::VirtualServoBus &bus,
                    benchmark::IterationCount iterations, Tally &tally) {
  benchmark::RegisterBenchmark(
      name,
      [&bus, &tally](benchmark::State &state) {
        const bench::LibraryPort port(bus.device_path());
        const auto tick = [&port] {
          std::size_t failed = 0;
          for (std::uint8_t id = 1; id <= 5; ++id) {
            std::uint16_t value = 0;
            if (KV_ReadWordData(port.get(), id, bench::kPresentPosition, &value, nullptr) == 0)
              ++failed;
          }
          return failed;
        };
        tick();  // the first tick after opening, measured apart
        std::this_thread::sleep_for(kBetweenTicks);
        for (auto _ : state) {
          tally.failed_reads += tick();
          ++tally.ticks;
          bench::idle_untimed(state, kBetweenTicks);
        }
      })
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
}

// The first tick on a new handle, in ms.
double first_tick_ms(const vsb::VirtualServoBus &bus) {
  const bench::LibraryPort port(bus.device_path());
  const auto start = bench::Clock::now();
  for (std::uint8_t id = 1; id <= 5; ++id) {
    std::uint16_t value = 0;
    KV_ReadWordData(port.get(), id, bench::kPresentPosition, &value, nullptr);
  }
  return bench::to_us(bench::Clock::now() - start) / 1000;
}

}  // namespace

int main(int argc, char **argv) {
  bench::GoogleBenchmarkRun run(argc, argv);
  const auto present = bench::start_bus({1, 2, 3, 4, 5});
  const auto absent = bench::start_bus({10});
  const double first_present = first_tick_ms(*present);
  const double first_absent = first_tick_ms(*absent);
  Tally present_tally;
  Tally absent_tally;
  register_ticks("monitor tick, five present", *present, run.brief() ? 20 : 300, present_tally);
  register_ticks("monitor tick, five absent", *absent, run.brief() ? 3 : 20, absent_tally);

  const bench::Medians medians = run.run();
  if (medians.size() < 2) {
    std::puts("a benchmark was filtered out: no figures");
    return 0;
  }
  const bench::Median &all_present = medians.at("monitor tick, five present");
  const bench::Median &all_absent = medians.at("monitor tick, five absent");

  bench::heading("monitor tick: five reads of register 36 (medians of the repetitions)");
  bench::figure("five present: wall", all_present.real, "ms");
  bench::figure("five present: CPU of the calling thread", all_present.cpu, "ms");
  bench::figure("five present: ticks", static_cast<double>(present_tally.ticks), "");
  bench::figure("five present: failed reads", static_cast<double>(present_tally.failed_reads), "");
  bench::figure("five absent: wall (the panel freezes this long)", all_absent.real, "ms");
  bench::figure("five absent: CPU of the calling thread", all_absent.cpu, "ms");
  bench::figure("five absent: ticks", static_cast<double>(absent_tally.ticks), "");
  bench::figure("five absent: failed reads (all should fail)",
                static_cast<double>(absent_tally.failed_reads), "");
  bench::figure("first tick of a new handle, five present", first_present, "ms");
  bench::figure("first tick of a new handle, five absent", first_absent, "ms");

  bench::Targets targets;
  targets.at_most("monitor tick, five present", all_present.real, 1, "ms");
  targets.at_most("monitor tick, five absent, from the second on", all_absent.real, 25, "ms");
  targets.at_most("failed reads of present servos (false time-outs)",
                  static_cast<double>(present_tally.failed_reads), 0, "");
  return targets.finish();
}
