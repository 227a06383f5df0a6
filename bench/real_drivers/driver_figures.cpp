// The servo library through one serial port as it is, whatever driver is behind it: a read's
// round trip, the give-up time of a read of an absent servo, and scans of every id with the
// servos they missed. tests/real_drivers runs it in its guest on the FTDI and 16550 drivers
// and on the host's pseudo-terminal, in the same run. It links the servo library and nothing
// that the guest lacks, so that there it measures the packaged library.
//   bench-real-drivers PORT BAUD IDS [--brief]
// IDS are the servos on the bus ("1-5"): the first is read, the ids not listed are absent.
// Every servo is set to answer without a return delay for the measurement (the factory's 500 us
// would hide the driver behind a fixed wait), and given the factory's back after it.
#include <kaveno_x32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ids.h"
#include "measure.h"
#include "registers.h"

namespace {

using servo_registers::kPresentPosition;
using servo_registers::kReturnDelay;
constexpr std::uint8_t kFactoryReturnDelay = 250;  // 500 us

struct Counts {
  std::size_t reads;
  std::size_t absent_reads;
  std::size_t scans;
};

[[noreturn]] void usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s PORT BAUD IDS [--brief]\n"
               "A read's round trip, an absent servo's give-up time and scans of ids 0-253 "
               "through PORT, with IDS the servos on the bus.\n",
               program);
  std::exit(2);
}

// One line of median, 99th percentile and maximum, in `unit` (`scale` microseconds each).
void print_times(const char *what, const bench::Summary &wall, double scale, const char *unit) {
  const int decimals = scale == 1 ? 0 : 2;
  std::printf("%s (median / p99 / max): %.*f / %.*f / %.*f %s\n", what, decimals,
              wall.median_us / scale, decimals, wall.p99_us / scale, decimals, wall.max_us / scale,
              unit);
}

void set_return_delays(KV_HANDLE dev, std::uint8_t delay) {
  KV_WriteByteData(dev, KV_BROADCAST_ID, kReturnDelay, delay, nullptr);
}

// One scan of every id in the pieces servo-bus takes: the ids that answered.
std::vector<std::uint8_t> scan_every_id(KV_HANDLE dev, std::uint32_t &garbled) {
  std::vector<std::uint8_t> ids(KV_MAX_ID + 1);
  for (std::size_t id = 0; id < ids.size(); ++id) ids[id] = static_cast<std::uint8_t>(id);
  std::vector<std::uint16_t> results(ids.size());
  std::vector<std::uint8_t> found;
  for (std::size_t done = 0; done < ids.size();) {
    std::uint32_t covered = 0;
    std::uint32_t garbled_now = 0;
    std::uint16_t word = 0;
    if (!KV_Scan(dev, ids.data() + done, static_cast<std::uint32_t>(ids.size() - done),
                 KV_SCAN_PIECE_MS, results.data() + done, &covered, &garbled_now, &word)) {
      std::fprintf(stderr, "bench-real-drivers: KV_Scan failed with error word 0x%04X\n", word);
      std::exit(1);
    }
    garbled += garbled_now;
    for (std::size_t i = done; i < done + covered; ++i) {
      if (results[i] != KV_ERR_TIMEOUT) found.push_back(ids[i]);
    }
    done += covered;
  }
  return found;
}

void measure(KV_HANDLE dev, const std::vector<std::uint8_t> &servos, const Counts &counts) {
  const std::uint8_t present = servos.front();
  std::vector<std::uint8_t> absent;
  for (unsigned id = 0; id <= KV_MAX_ID; ++id) {
    if (std::find(servos.begin(), servos.end(), id) == servos.end()) {
      absent.push_back(static_cast<std::uint8_t>(id));
    }
  }
  std::uint16_t value = 0;
  std::uint16_t word = 0;
  // The first requests of a handle allow for a slow adapter until it has heard an answer.
  KV_ReadWordData(dev, present, kPresentPosition, &value, nullptr);

  bench::CallTimer reads;
  std::size_t failed = 0;
  reads.run(counts.reads, [&] {
    if (KV_ReadWordData(dev, present, kPresentPosition, &value, &word) == 0) ++failed;
  });
  print_times("read round trip", reads.wall(), 1, "us");
  std::printf("reads failed: %zu of %zu\n", failed, counts.reads);

  // Each absent read after a present servo's answer, another absent id each time: the
  // give-up time alone, as a monitor tick meets it.
  bench::CallTimer absent_reads;
  for (std::size_t i = 0; i < counts.absent_reads; ++i) {
    KV_ReadWordData(dev, present, kPresentPosition, &value, nullptr);
    const std::uint8_t id = absent[i % absent.size()];
    absent_reads.run(1, [&] { KV_ReadWordData(dev, id, kPresentPosition, &value, nullptr); });
  }
  print_times("absent servo given up on", absent_reads.wall(), 1000, "ms");

  bench::CallTimer scans;
  std::size_t missed = 0;
  std::size_t extra = 0;
  std::uint32_t garbled = 0;
  for (std::size_t i = 0; i < counts.scans; ++i) {
    std::vector<std::uint8_t> found;
    scans.run(1, [&] { found = scan_every_id(dev, garbled); });
    for (const std::uint8_t id : servos) {
      missed += std::find(found.begin(), found.end(), id) == found.end() ? 1 : 0;
    }
    for (const std::uint8_t id : found) {
      extra += std::find(servos.begin(), servos.end(), id) == servos.end() ? 1 : 0;
    }
  }
  print_times("scan of ids 0-253", scans.wall(), 1e6, "s");
  std::printf("servos missed in %zu scans of %zu servos: %zu\n", counts.scans, servos.size(),
              missed);
  std::printf("answers from ids not on the bus, garbled answers: %zu, %u\n", extra, garbled);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && std::string_view(argv[4]) != "--brief")) {
    usage(argv[0]);
  }
  const bool brief = argc == 5;
  const std::string port = argv[1];
  const auto baud = servo_registers::parse_decimal(argv[2], 7, 4000000);
  std::string problem;
  const auto servos = servo_registers::parse_ids(argv[3], problem);
  if (!baud || *baud == 0 || !servos || servos->empty()) usage(argv[0]);

  KV_OPEN_ERROR error{};
  const KV_HANDLE dev = KV_OpenPortWithError(port.c_str(), *baud, &error);
  if (dev == nullptr) {
    std::fprintf(stderr, "bench-real-drivers: cannot open %s at %u baud (KV_OPEN failure %d)\n",
                 port.c_str(), *baud, error.failure);
    return 1;
  }
  set_return_delays(dev, 0);
  measure(dev, *servos, brief ? Counts{100, 10, 1} : Counts{1000, 100, 5});
  set_return_delays(dev, kFactoryReturnDelay);
  KV_ClosePort(dev);
  return 0;
}
