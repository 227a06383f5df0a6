// Round trips of KV_ReadWordData and KV_WriteWordData to a present servo, side by side with
// the raw client on the same simulated servo in the same run: the library's overhead over
// the limit of the machine. Library and raw client take turns in rounds, so that a change
// of load on the machine falls on both. Once on the bare pseudo-terminal, once with the
// bytes' time on a simulated wire at 1000000 baud.
#include <cstdio>

#include "measure.h"
#include "raw_client.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

constexpr std::uint8_t kServo = 1;
constexpr std::uint16_t kGoal = 2047;
// Made at the start of every turn and left out of the timings, though a warm-up read that fails
// still counts as a failed call.
constexpr std::size_t kWarmUpCalls = 50;

// Both timers are kept across all rounds, so each row and ratio is printed once from the whole run
// and not round by round.
struct Pair {
  bench::CallTimer library;
  bench::CallTimer raw;
};

void print_row(const char *name, const bench::CallTimer &timer) {
  const bench::Summary wall = timer.wall();
  std::printf("  %-18s %10.1f %10.1f %10.1f %12.2f\n", name, wall.median_us, wall.p99_us,
              wall.max_us, timer.cpu_per_call_us());
}

// Library over raw client: 1.0 means no overhead, and a larger number means the library costs
// more.
struct Ratios {
  double median;
  double cpu;
};

Ratios print_pair(const char *library_name, const char *raw_name, const Pair &pair) {
  print_row(library_name, pair.library);
  print_row(raw_name, pair.raw);
  const bench::Summary library = pair.library.wall();
  const bench::Summary raw = pair.raw.wall();
  // With medians of 46 us for the library and 40 us for the raw client, the ratio is 46 / 40 =
  // 1.15.
  const Ratios ratios{library.median_us / raw.median_us,
                      pair.library.cpu_per_call_us() / pair.raw.cpu_per_call_us()};
  // Each ratio is one column narrower than the figures above it to leave room for the "x". The
  // column of the maximum stays empty.
  std::printf("  %-18s %9.3fx %9.3fx %10s %11.3fx\n", "ratio", ratios.median,
              library.p99_us / raw.p99_us, "", ratios.cpu);
  return ratios;
}

struct RoundTrips {
  Pair reads;
  Pair writes;
  // One sum for library and raw client, reads and writes, warm-up included.
  std::size_t failed = 0;
};

RoundTrips measure(const vsb::VirtualServoBus &bus, std::size_t rounds, std::size_t calls) {
  RoundTrips trips;
  const auto count_failure = [&trips](bool ok) { trips.failed += ok ? 0 : 1; };
  const auto run_library = [&] {
    // Opened anew each turn and local to it, so this port is out of scope before the raw client
    // opens the same device path.
    const bench::LibraryPort port(bus.device_path());
    std::uint16_t value = 0;
    const auto read = [&] {
      count_failure(KV_ReadWordData(port.get(), kServo, bench::kPresentPosition, &value, nullptr));
    };
    const auto write = [&] {
      count_failure(KV_WriteWordData(port.get(), kServo, bench::kGoalPosition, kGoal, nullptr));
    };
    // Only reads warm up; the timed writes follow the timed reads on the same port.
    for (std::size_t i = 0; i < kWarmUpCalls; ++i) read();
    trips.reads.library.run(calls, read);
    trips.writes.library.run(calls, write);
  };
  const auto run_raw = [&] {
    RawClient raw = bench::open_raw_client(bus.device_path());
    std::uint16_t value = 0;
    const auto read = [&] { count_failure(raw.read_word(kServo, bench::kPresentPosition, value)); };
    const auto write = [&] { count_failure(raw.write_word(kServo, bench::kGoalPosition, kGoal)); };
    for (std::size_t i = 0; i < kWarmUpCalls; ++i) read();
    trips.reads.raw.run(calls, read);
    trips.writes.raw.run(calls, write);
  };
  for (std::size_t round = 0; round < rounds; ++round) {
    // The order flips each round: library, raw, raw, library, and so on. With an even number of
    // rounds, as main passes, each side goes first equally often.
    if (round % 2 == 0) {
      run_library();
      run_raw();
    } else {
      run_raw();
      run_library();
    }
  }
  return trips;
}

Ratios report(const char *title, const RoundTrips &trips, std::size_t rounds, std::size_t calls) {
  bench::heading(title);
  std::printf("  %zu calls each, in %zu alternating rounds; CPU of the calling thread only\n",
              rounds * calls, rounds);
  std::printf("  %-18s %10s %10s %10s %12s\n", "call", "median us", "p99 us", "max us",
              "CPU us/call");
  const Ratios read = print_pair("KV_ReadWordData", "raw read", trips.reads);
  // The ratios of the writes are only printed; the caller gets those of the reads.
  print_pair("KV_WriteWordData", "raw write", trips.writes);
  bench::figure("failed calls", static_cast<double>(trips.failed), "");
  return read;
}

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv, "Round trips of the servo library against a raw client, same simulated servo.");
  // In full, 40 rounds of 500 make 20000 timed calls a row; in brief, 4 of 100 make 400.
  const std::size_t rounds = options.brief ? 4 : 40;
  const std::size_t calls = options.brief ? 100 : 500;

  const auto bare = bench::start_bus({1, 2, 3, 4, 5});
  // Measured before the wired bus is started, so that bus adds no load to the bare figures.
  const RoundTrips on_bare = measure(*bare, rounds, calls);
  const auto wired = bench::start_bus({1, 2, 3, 4, 5}, {.wire = true});
  const RoundTrips on_wire = measure(*wired, rounds, calls);

  const Ratios bare_read = report(
      "round trip to a present servo at 1000000 baud (pseudo-terminal, simulator in-process)",
      on_bare, rounds, calls);
  const Ratios wire_read =
      report("the same on a simulated wire at 1000000 baud (10 us a byte: 160 us for a read)",
             on_wire, rounds, calls);

  bench::Targets targets;
  targets.at_most("read round trip, median / raw median", bare_read.median, 1.15, "x");
  targets.at_most("read CPU per call / raw CPU per call", bare_read.cpu, 1.3, "x");
  // The limit is tighter here because the wire's time falls on both sides and pulls the ratio
  // towards 1: 46 us against 40 us is 1.15, but with 160 us added to each it is 206 / 200 = 1.03.
  targets.at_most("on the wire: read round trip, median / raw median", wire_read.median, 1.05,
                  "x");
  // The limit is 0, so a single failed call on either bus misses this target.
  targets.at_most("failed calls", static_cast<double>(on_bare.failed + on_wire.failed), 0, "");
  return targets.finish();
}
