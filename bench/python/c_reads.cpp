// KV_ReadWordData of register 36 of servo 1 on DEVICE, COUNT times after a warm-up, for
// bench-python-read: prints the CPU time of the calling thread per call in microseconds, then
// the wall time of each call, one a line; the exit status is the number of failed reads (at
// most 100).
//   bench-python-c-reads DEVICE COUNT
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "measure.h"
#include "simulated_bus.h"

namespace {

constexpr std::uint8_t kServo = 1;
constexpr int kWarmUpCalls = 50;

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DEVICE COUNT\n", argv[0]);
    return 2;
  }
  const bench::LibraryPort port(argv[1]);
  const auto count = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
  std::uint16_t value = 0;
  int failed = 0;
  const auto read = [&] {
    if (!KV_ReadWordData(port.get(), kServo, bench::kPresentPosition, &value, nullptr)) ++failed;
  };
  for (int i = 0; i < kWarmUpCalls; ++i) read();
  failed = 0;
  std::vector<double> wall_us;
  wall_us.reserve(count);
  const auto cpu_start = bench::thread_cpu_time();
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = bench::Clock::now();
    read();
    wall_us.push_back(bench::to_us(bench::Clock::now() - start));
  }
  const auto cpu = bench::thread_cpu_time() - cpu_start;
  std::printf("%.3f\n", bench::to_us(std::chrono::duration_cast<bench::Clock::duration>(cpu)) /
                            static_cast<double>(std::max<std::size_t>(count, 1)));
  for (const double us : wall_us) std::printf("%.3f\n", us);
  return std::min(failed, 100);
}
