// The servo library behind USB adapters as the virtual servo bus plays them: a latency timer
// the library cannot see (16 ms, the factory setting of common adapters), an echo, and both.
// Alternating registers of one servo are read over and over, on several buses at once where
// each read takes the adapter's latency: wrong values, failed reads after a handle's first,
// the time a read takes, and the time to give up on an absent servo; each adapter beside the
// one without echo.
#include <cstdio>
#include <thread>
#include <vector>

#include "measure.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kServo = 1;
constexpr std::uint16_t kAtPresentPosition = 1111;
constexpr std::uint16_t kAtGoalPosition = 2222;
constexpr std::size_t kAbsentReads = 40;

struct Adapter {
  const char *name;
  vsb::Adapter adapter;
  std::size_t reads;
  std::size_t buses;  // read at once, each by its own thread
};

struct Tally {
  std::size_t reads = 0;
  std::size_t wrong = 0;
  std::size_t failed_first = 0;
  std::size_t failed_after_first = 0;
  std::vector<double> read_us;
  std::vector<double> absent_us;
};

// One bus and one handle: `reads` reads alternating between registers 36 and 30, then, on
// the first bus only, reads of absent servos.
Tally read_one_bus(const vsb::Adapter &adapter, std::size_t reads, bool absent_too) {
  const auto bus = bench::start_bus({kServo}, adapter);
  bus->poke_word(kServo, bench::kPresentPosition, kAtPresentPosition);
  bus->poke_word(kServo, bench::kGoalPosition, kAtGoalPosition);  // torque stays off
  const bench::LibraryPort port(bus->device_path());
  Tally tally;
  for (std::size_t i = 0; i < reads; ++i) {
    const bool goal = i % 2 == 1;
    std::uint16_t value = 0;
    const auto start = bench::Clock::now();
    const bool ok =
        KV_ReadWordData(port.get(), kServo, goal ? bench::kGoalPosition : bench::kPresentPosition,
                        &value, nullptr) != 0;
    tally.read_us.push_back(bench::to_us(bench::Clock::now() - start));
    ++tally.reads;
    if (!ok) {
      ++(i == 0 ? tally.failed_first : tally.failed_after_first);
    } else if (value != (goal ? kAtGoalPosition : kAtPresentPosition)) {
      ++tally.wrong;
    }
  }
  for (std::size_t i = 0; absent_too && i < kAbsentReads; ++i) {
    std::uint16_t value = 0;
    const auto start = bench::Clock::now();
    KV_ReadWordData(port.get(), static_cast<std::uint8_t>(2 + i), bench::kPresentPosition, &value,
                    nullptr);
    tally.absent_us.push_back(bench::to_us(bench::Clock::now() - start));
  }
  return tally;
}

Tally read_all_buses(const Adapter &adapter) {
  std::vector<Tally> tallies(adapter.buses);
  std::vector<std::thread> threads;
  for (std::size_t b = 0; b < adapter.buses; ++b) {
    threads.emplace_back([&, b] {
      tallies[b] = read_one_bus(adapter.adapter, adapter.reads / adapter.buses, b == 0);
    });
  }
  for (auto &thread : threads) thread.join();
  Tally all;
  for (const Tally &t : tallies) {
    all.reads += t.reads;
    all.wrong += t.wrong;
    all.failed_first += t.failed_first;
    all.failed_after_first += t.failed_after_first;
    all.read_us.insert(all.read_us.end(), t.read_us.begin(), t.read_us.end());
    all.absent_us.insert(all.absent_us.end(), t.absent_us.begin(), t.absent_us.end());
  }
  return all;
}

struct Figures {
  double read_ms;
  double absent_ms;
};

Figures report(const Adapter &adapter, const Tally &tally) {
  const bench::Summary read = bench::summarize(tally.read_us);
  const bench::Summary absent = bench::summarize(tally.absent_us);
  bench::heading(adapter.name);
  std::printf("  %zu reads on %zu buses at once\n", tally.reads, adapter.buses);
  bench::figure("wrong values", static_cast<double>(tally.wrong), "");
  bench::figure("failed first reads of a handle", static_cast<double>(tally.failed_first), "");
  bench::figure("failed reads after the first", static_cast<double>(tally.failed_after_first), "");
  bench::figure("read: median", read.median_us / 1000, "ms");
  bench::figure("read: p99", read.p99_us / 1000, "ms");
  bench::figure("read: max", read.max_us / 1000, "ms");
  bench::figure("absent servo given up on: median", absent.median_us / 1000, "ms");
  bench::figure("absent servo given up on: max", absent.max_us / 1000, "ms");
  return {read.median_us / 1000, absent.median_us / 1000};
}

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv, "The servo library behind adapters with a latency timer and with echo.");
  const std::size_t reads = options.brief ? 2000 : 100000;
  // 100000 reads of 16 ms each take 64 s on 25 buses at once.
  const std::size_t slow_reads = options.brief ? 400 : 100000;
  const std::size_t slow_buses = options.brief ? 4 : 25;
  const Adapter adapters[] = {
      {"no adapter (pseudo-terminal)", {}, reads, 1},
      {"--echo", {.echo = true}, reads, 1},
      {"--latency 16", {.latency = 16ms}, slow_reads, slow_buses},
      {"--echo --latency 16", {.latency = 16ms, .echo = true}, slow_reads, slow_buses},
  };
  std::vector<Tally> tallies;
  for (const Adapter &adapter : adapters) tallies.push_back(read_all_buses(adapter));

  std::vector<Figures> figures;
  for (std::size_t i = 0; i < std::size(adapters); ++i) {
    figures.push_back(report(adapters[i], tallies[i]));
  }

  bench::Targets targets;
  for (std::size_t i = 0; i < std::size(adapters); ++i) {
    const std::string name = adapters[i].name;
    targets.at_most(name + ": wrong values", static_cast<double>(tallies[i].wrong), 0, "");
    targets.at_most(name + ": failed reads after the first",
                    static_cast<double>(tallies[i].failed_after_first), 0, "");
  }
  for (std::size_t slow : {2u, 3u}) {
    const std::string name = adapters[slow].name;
    targets.at_most(name + ": read, median", figures[slow].read_ms, 16 + 1, "ms");
    targets.at_most(name + ": absent servo given up on, median", figures[slow].absent_ms, 16 + 5,
                    "ms");
  }
  for (std::size_t echo : {1u, 3u}) {
    const Figures &with = figures[echo];
    const Figures &without = figures[echo - 1];
    const std::string name = adapters[echo].name;
    targets.at_most(name + ": read / without echo", with.read_ms / without.read_ms, 1.1, "x");
    targets.at_most(name + ": absent give-up / without echo", with.absent_ms / without.absent_ms,
                    1.1, "x");
  }
  return targets.finish();
}
