// Reads of a present servo while every core of the machine is busy with other work: does the
// library ever give a present servo up (a false time-out)? The raw client's longest round
// trips in the same load show how long the machine itself holds a round trip up.
#include <cstdio>

#include "busy_cores.h"
#include "measure.h"
#include "raw_client.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

constexpr std::uint8_t kPresent = 1;

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv, "False time-outs of a present servo while every core is busy.");
  const std::size_t reads = options.brief ? 20000 : 1000000;
  const std::size_t raw_reads = reads / 10;

  const auto bus = bench::start_bus({1, 2, 3, 4, 5});
  bench::CallTimer library;
  bench::CallTimer raw;
  std::size_t failed = 0;
  std::size_t timed_out = 0;
  std::size_t cores = 0;
  {
    const BusyCores load;
    cores = load.count();
    const bench::LibraryPort port(bus->device_path());
    std::uint16_t value = 0;
    std::uint16_t word = 0;
    library.run(reads, [&] {
      if (KV_ReadWordData(port.get(), kPresent, bench::kPresentPosition, &value, &word) == 0) {
        ++failed;
        if ((word & KV_ERR_TIMEOUT) != 0) ++timed_out;
      }
    });
    RawClient client = bench::open_raw_client(bus->device_path());
    raw.run(raw_reads, [&] { client.read_word(kPresent, bench::kPresentPosition, value); });
  }

  bench::heading("reads of a present servo with every core busy (one spinning thread per core)");
  std::printf("  %zu busy threads; %zu library reads, then %zu raw reads\n", cores, reads,
              raw_reads);
  std::printf("  %-34s %9s %9s %9s\n", "", "median ms", "p99 ms", "max ms");
  for (const auto &[name, timer] : {std::pair{"KV_ReadWordData", &library}, {"raw read", &raw}}) {
    const bench::Summary wall = timer->wall();
    std::printf("  %-34s %9.3f %9.3f %9.3f\n", name, wall.median_us / 1000, wall.p99_us / 1000,
                wall.max_us / 1000);
  }
  bench::figure("KV_ReadWordData failed", static_cast<double>(failed), "");
  bench::figure("of which time-outs (false time-outs)", static_cast<double>(timed_out), "");

  bench::Targets targets;
  targets.at_most("false time-outs with every core busy", static_cast<double>(timed_out), 0, "");
  return targets.finish();
}
