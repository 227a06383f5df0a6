// A read of an absent servo: how long the library waits before it gives up, and whether its
// time-out is long enough that a present servo is never taken for an absent one. Each absent
// read asks another absent id, as a monitor tick does; asking the same one again at once
// first waits until its late answer can no longer come, which is measured apart.
#include <cstdio>
#include <map>

#include "measure.h"
#include "raw_client.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

constexpr std::uint8_t kPresent = 1;
constexpr std::uint8_t kFirstAbsent = 6;

std::uint8_t absent_id(std::size_t i) {
  return static_cast<std::uint8_t>(kFirstAbsent + i % (253 - kFirstAbsent + 1));
}

void print_summary(const char *name, const bench::CallTimer &timer) {
  const bench::Summary wall = timer.wall();
  std::printf("  %-34s %9.3f %9.3f %9.3f %13.2f\n", name, wall.median_us / 1000, wall.p99_us / 1000,
              wall.max_us / 1000, timer.cpu_per_call_us());
}

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv, "Give-up time of a read of an absent servo; false time-outs of a present one.");
  const std::size_t absent_reads = options.brief ? 20 : 500;
  const std::size_t present_reads = options.brief ? 2000 : 100000;

  const auto bus = bench::start_bus({1, 2, 3, 4, 5});
  bench::CallTimer after_present;
  bench::CallTimer back_to_back;
  bench::CallTimer same_again;
  bench::CallTimer present;
  std::map<std::uint16_t, std::size_t> absent_words;  // error word of each absent read
  std::size_t failed = 0;
  std::size_t timed_out = 0;
  {
    const bench::LibraryPort port(bus->device_path());
    std::uint16_t value = 0;
    std::uint16_t word = 0;
    std::size_t next_absent = 0;
    const auto read_absent = [&] {
      KV_ReadWordData(port.get(), absent_id(next_absent++), bench::kPresentPosition, &value,
                      &word);
      ++absent_words[word];
    };
    // The first requests of a handle allow for a slow adapter until it has heard an answer.
    KV_ReadWordData(port.get(), kPresent, bench::kPresentPosition, &value, nullptr);
    // After a present servo's answer: the give-up time alone.
    for (std::size_t i = 0; i < absent_reads; ++i) {
      KV_ReadWordData(port.get(), kPresent, bench::kPresentPosition, &value, nullptr);
      after_present.run(1, read_absent);
    }
    // Right after another absent read: the 2nd to 5th unplugged servo of a monitor tick.
    back_to_back.run(absent_reads, read_absent);
    // The same servo again at once waits until its late answer can no longer come.
    same_again.run(absent_reads / 10, [&] {
      KV_ReadWordData(port.get(), kFirstAbsent, bench::kPresentPosition, &value, &word);
      ++absent_words[word];
    });

    present.run(present_reads, [&] {
      if (KV_ReadWordData(port.get(), kPresent, bench::kPresentPosition, &value, &word) == 0) {
        ++failed;
        if ((word & KV_ERR_TIMEOUT) != 0) ++timed_out;
      }
    });
  }
  // The same reads without the library: how often the machine itself (scheduling of this
  // thread, of the simulator's and of the terminal's) takes longer than the library waits.
  bench::CallTimer raw;
  {
    RawClient client = bench::open_raw_client(bus->device_path());
    std::uint16_t value = 0;
    raw.run(present_reads, [&] { client.read_word(kPresent, bench::kPresentPosition, value); });
  }
  const double give_up_us = after_present.wall().median_us;

  bench::heading("read of an absent servo at 1000000 baud (pseudo-terminal, simulator in-process)");
  std::printf("  %-34s %9s %9s %9s %13s\n", "read of an absent servo", "median ms", "p99 ms",
              "max ms", "CPU us/call");
  print_summary("after a present servo's read", after_present);
  print_summary("right after another absent read", back_to_back);
  print_summary("the same absent servo again at once", same_again);
  std::printf("  error words of the absent reads:");
  for (const auto &[error_word, count] : absent_words) std::printf(" %04X x%zu", error_word, count);
  std::printf(" (0100 is a time-out, 0200 a stray answer)\n");

  std::printf("\n  %zu reads of a present servo\n", present_reads);
  print_summary("KV_ReadWordData", present);
  print_summary("raw read", raw);
  bench::figure("KV_ReadWordData failed", static_cast<double>(failed), "");
  bench::figure("of which time-outs (false time-outs)", static_cast<double>(timed_out), "");
  bench::figure("raw reads slower than the library's give-up time",
                static_cast<double>(raw.count_above(give_up_us)), "");

  bench::Targets targets;
  targets.at_most("absent servo given up on, median", give_up_us / 1000, 5, "ms");
  targets.at_most("false time-outs in the present reads", static_cast<double>(timed_out), 0, "");
  return targets.finish();
}
