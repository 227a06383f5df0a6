// Scans of every id, side by side: KV_ScanWithReport at the pace of the wire, in the pieces
// servo-bus takes, and the scan one ping at a time; at 1000000 baud and at every rate of
// `--baud all`, on a pseudo-terminal, behind a 16 ms latency timer on a half-duplex wire, and
// there behind USB frames too, with the collisions on the wire, the pings repeated and the
// servos missed counted. Five servos with return delays from none to the longest (508 us), at
// four rates, one at id 253. Then the model and firmware of 30 and of 254 servos, read in one
// pass (KV_ReadEach) and one after the other; then servo-bus scan itself, as a user runs it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report.h"
#include "simulated_bus.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t kBaudRateRegister = 4;
constexpr double kLatencySeconds = 0.016;
// A ping and its answer, and a read of 3 registers and its answer, on the wire.
constexpr std::size_t kPingBytes = 12;
constexpr std::size_t kIdentityReadBytes = 17;
constexpr int kScansBehindFrames = 15;

struct ServoSetting {
  std::uint8_t id;
  std::uint8_t baud_register;  // 2000000 / (value + 1) baud
  std::uint8_t return_delay;   // in 2 us
};
constexpr std::array<ServoSetting, 5> kServos{{{1, 1, 0},        // 1000000
                                               {2, 34, 64},      // 57142
                                               {3, 0, 127},      // 2000000
                                               {4, 207, 190},    // 9615
                                               {253, 1, 254}}};  // 1000000, the last id

std::unique_ptr<vsb::VirtualServoBus> servos_on(vsb::Adapter adapter) {
  std::vector<std::uint8_t> ids;
  for (const ServoSetting &servo : kServos) ids.push_back(servo.id);
  auto bus = bench::start_bus(ids, adapter);
  for (const ServoSetting &servo : kServos) {
    bus->poke_byte(servo.id, bench::kReturnDelay, servo.return_delay);
    bus->poke_byte(servo.id, kBaudRateRegister, servo.baud_register);
  }
  return bus;
}

// The rates `--baud all` scans, in its order, from a scan by the program.
struct ProgramScan {
  std::vector<std::uint32_t> rates;
  double seconds = 0;
  std::size_t found = 0;
};

ProgramScan program_scan(const std::string &args) {
  const std::string command = std::string(SERVO_BUS_PROGRAM) + " " + args + " --json";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  const nlohmann::json document = nlohmann::json::parse(output, nullptr, false);
  if (!document.is_object()) {
    std::fprintf(stderr, "bench-scan: no JSON from: %s\n", command.c_str());
    std::exit(1);
  }
  ProgramScan scan{{}, document["seconds"], document["servos"].size()};
  for (const auto &rate : document["rates"]) scan.rates.push_back(rate["baud"]);
  return scan;
}

// The least time `count` requests of `bytes` with their answers take on the wire at `baud`:
// 10 bits a byte and the longest return delay each.
double wire_limit(std::size_t count, std::size_t bytes, std::uint32_t baud) {
  return static_cast<double>(count) * (10.0 * static_cast<double>(bytes) / baud + 508e-6);
}

struct Scan {
  double seconds = 0;
  std::size_t found = 0;
  std::size_t collisions = 0;
  KV_SCAN_REPORT report{};  // summed over the calls
};

using ScanOneRate =
    std::function<std::size_t(KV_HANDLE, const std::vector<std::uint8_t> &, KV_SCAN_REPORT &)>;

// KV_ScanWithReport in the pieces servo-bus takes: the servos that answered.
std::size_t fast(KV_HANDLE dev, const std::vector<std::uint8_t> &ids, KV_SCAN_REPORT &sum) {
  std::vector<std::uint16_t> results(ids.size());
  std::size_t found = 0;
  for (std::size_t done = 0; done < ids.size();) {
    KV_SCAN_REPORT report{};
    if (!KV_ScanWithReport(dev, ids.data() + done, static_cast<std::uint32_t>(ids.size() - done),
                           KV_SCAN_PIECE_MS, results.data(), &report, nullptr)) {
      std::fprintf(stderr, "bench-scan: KV_ScanWithReport failed\n");
      std::exit(1);
    }
    for (std::size_t i = 0; i < report.covered; ++i) found += (results[i] & KV_ERR_TIMEOUT) == 0;
    sum.garbled += report.garbled;
    sum.repeated += report.repeated;
    sum.answered_again += report.answered_again;
    sum.doubtful += report.doubtful;
    sum.late_answers += report.late_answers;
    done += report.covered;
  }
  return found;
}

std::size_t one_at_a_time(KV_HANDLE dev, const std::vector<std::uint8_t> &ids, KV_SCAN_REPORT &) {
  std::size_t found = 0;
  for (const std::uint8_t id : ids) found += KV_Ping(dev, id, nullptr) ? 1 : 0;
  return found;
}

// A new handle, as a user's program opens one, scans `ids` at each rate.
Scan run(const vsb::VirtualServoBus &bus, const std::vector<std::uint32_t> &rates,
         const std::vector<std::uint8_t> &ids, const ScanOneRate &scan_rate) {
  const std::size_t collisions = bus.collisions();
  const bench::LibraryPort port(bus.device_path());
  Scan scan;
  const auto start = Clock::now();
  for (const std::uint32_t rate : rates) {
    KV_SetBaudrate(port.get(), rate);
    scan.found += scan_rate(port.get(), ids, scan.report);
  }
  scan.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  scan.collisions = bus.collisions() - collisions;
  return scan;
}

void print(const std::string &what, const Scan &scan) {
  std::printf("  %-28s %8.3f s  %zu found, %zu collisions, %u pings repeated (%u answered)\n",
              what.c_str(), scan.seconds, scan.found, scan.collisions, scan.report.repeated,
              scan.report.answered_again);
}

// The servos among ids 0..`last_id` at `rates` that a scan should find.
std::size_t expected_servos(const std::vector<std::uint32_t> &rates, std::size_t last_id) {
  std::size_t count = 0;
  for (const std::uint32_t rate : rates) {
    for (const ServoSetting &servo : kServos) {
      if (servo.id > last_id) continue;
      const double servo_rate = 2000000.0 / (servo.baud_register + 1);
      count += std::abs(servo_rate - rate) <= 0.03 * servo_rate ? 1 : 0;
    }
  }
  return count;
}

// The model and firmware of `count` servos behind `adapter`, read in one pass and one after
// the other by a handle that has scanned them.
void identities(std::size_t count, vsb::Adapter adapter, bench::Targets &targets, bool brief) {
  std::vector<std::uint8_t> ids;
  for (std::size_t id = 0; id < count; ++id) ids.push_back(static_cast<std::uint8_t>(id));
  const auto bus = bench::start_bus(ids, adapter);
  const bench::LibraryPort port(bus->device_path());
  KV_SCAN_REPORT report{};
  fast(port.get(), ids, report);

  std::vector<std::uint8_t> data(ids.size() * 3);
  std::vector<std::uint16_t> results(ids.size());
  std::size_t read = 0;
  const auto start = Clock::now();
  for (std::size_t done = 0; done < ids.size();) {
    KV_ReadEach(port.get(), ids.data() + done, static_cast<std::uint32_t>(ids.size() - done), 0, 3,
                KV_SCAN_PIECE_MS, data.data() + 3 * done, results.data() + done, &report, nullptr);
    for (std::size_t i = 0; i < report.covered; ++i) read += results[done + i] == 0;
    done += report.covered;
  }
  const double pass = std::chrono::duration<double>(Clock::now() - start).count();
  const auto one_start = Clock::now();
  std::size_t read_one_by_one = 0;
  for (const std::uint8_t id : ids) {
    read_one_by_one += KV_ReadBlockData(port.get(), id, 0, data.data(), 3, nullptr) ? 1 : 0;
  }
  const double one_by_one = std::chrono::duration<double>(Clock::now() - one_start).count();
  std::printf("  %zu servos: in one pass %.3f s (%zu read), one after the other %.3f s (%zu)\n",
              count, pass, read, one_by_one, read_one_by_one);
  if (brief) return;
  targets.at_most("model and firmware of " + std::to_string(count) + " servos, one pass", pass,
                  1.5 * wire_limit(count, kIdentityReadBytes, 1000000) + kLatencySeconds, "s");
  targets.at_most("servos whose identity one pass missed", static_cast<double>(count - read), 0,
                  "");
}

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv,
      "KV_ScanWithReport beside the one-at-a-time scan, at one and at all rates, the identities "
      "read in one pass, and servo-bus scan.");
  const std::size_t last_id = options.brief ? 5 : 253;
  std::vector<std::uint8_t> ids;
  for (std::size_t id = 0; id <= last_id; ++id) ids.push_back(static_cast<std::uint8_t>(id));
  const std::string ids_text = "0-" + std::to_string(last_id);

  const vsb::Adapter slow{.latency = milliseconds(16), .wire = true};
  const vsb::Adapter framed{.latency = milliseconds(16), .wire = true, .usb_frames = true};
  const auto plain = servos_on({});
  const auto slow_bus = servos_on(slow);
  const auto framed_bus = servos_on(framed);
  bench::Targets targets;

  bench::heading("servo-bus scan --ids " + ids_text + ", on a pseudo-terminal");
  const std::string port = " --port " + plain->device_path() + " --ids " + ids_text;
  const ProgramScan program_one = program_scan("scan" + port);
  const ProgramScan program_all = program_scan("scan --baud all" + port);
  bench::figure("at 1000000 baud", program_one.seconds, "s");
  bench::figure("at every rate (--baud all)", program_all.seconds, "s");
  const std::vector<std::uint32_t> one_rate{1000000};
  const std::vector<std::uint32_t> &all_rates = program_all.rates;
  double limit_all = 0;
  for (const std::uint32_t rate : all_rates) limit_all += wire_limit(ids.size(), kPingBytes, rate);
  const double limit_one = wire_limit(ids.size(), kPingBytes, 1000000);
  std::printf("  the wire's limit: %.3f s at 1000000 baud, %.3f s at the %zu rates\n", limit_one,
              limit_all, all_rates.size());

  struct Setting {
    const char *name;
    const vsb::VirtualServoBus &bus;
    // Also one ping after the other; otherwise KV_Scan at 1000000 baud several times, since
    // only some of the scans meet a collision (as one ping after the other behind no frames).
    bool one_at_a_time;
  };
  std::size_t collisions = 0;
  std::size_t missed = 0;
  for (const Setting &setting :
       {Setting{"a pseudo-terminal", *plain, true}, Setting{"--latency 16 --wire", *slow_bus, true},
        Setting{"--latency 16 --wire --usb-frames", *framed_bus, false}}) {
    bench::heading(std::string("ids ") + ids_text + " behind " + setting.name);
    const Scan fast_one = run(setting.bus, one_rate, ids, fast);
    const Scan fast_all = run(setting.bus, all_rates, ids, fast);
    print("KV_Scan, 1000000 baud", fast_one);
    print("KV_Scan, every rate", fast_all);
    collisions += fast_one.collisions + fast_all.collisions;
    missed += expected_servos(one_rate, last_id) - fast_one.found +
              expected_servos(all_rates, last_id) - fast_all.found;
    double one_rate_seconds = fast_one.seconds;
    if (setting.one_at_a_time) {
      const Scan slow_one = run(setting.bus, one_rate, ids, one_at_a_time);
      const Scan slow_all = run(setting.bus, all_rates, ids, one_at_a_time);
      print("one at a time, 1000000 baud", slow_one);
      print("one at a time, every rate", slow_all);
      std::printf("  KV_Scan / one at a time: %.2fx at one rate, %.2fx at every rate\n",
                  fast_one.seconds / slow_one.seconds, fast_all.seconds / slow_all.seconds);
    } else {
      std::vector<double> seconds{fast_one.seconds};
      for (int i = 1; i < kScansBehindFrames; ++i) {
        const Scan again = run(setting.bus, one_rate, ids, fast);
        seconds.push_back(again.seconds);
        collisions += again.collisions;
        missed += expected_servos(one_rate, last_id) - again.found;
        if (again.collisions > 0) print("KV_Scan, 1000000, a collision", again);
      }
      std::ranges::sort(seconds);
      one_rate_seconds = seconds[seconds.size() / 2];
      std::printf("  KV_Scan, 1000000 baud, %d scans: median %.3f s, longest %.3f s\n",
                  kScansBehindFrames, one_rate_seconds, seconds.back());
    }
    if (options.brief) continue;
    if (&setting.bus == plain.get()) {
      targets.at_most("KV_Scan of 254 ids at one rate on a pseudo-terminal", fast_one.seconds, 0.3,
                      "s");
      continue;
    }
    targets.at_most(std::string("KV_Scan of 254 ids at 1000000 behind ") + setting.name,
                    one_rate_seconds, 1.5 * limit_one + kLatencySeconds, "s");
    targets.at_most(std::string("KV_Scan of 254 ids at every rate behind ") + setting.name,
                    fast_all.seconds,
                    1.3 * limit_all + kLatencySeconds * static_cast<double>(all_rates.size()), "s");
  }
  bench::figure("collisions on the wire in the KV_Scan runs", static_cast<double>(collisions), "");
  targets.at_most("servos KV_Scan missed", static_cast<double>(missed), 0, "");

  bench::heading("model and firmware of the servos found, behind --latency 16 --wire");
  for (const std::size_t count : {std::size_t{30}, std::size_t{254}}) {
    identities(options.brief ? 5 : count, slow, targets, options.brief);
  }
  return targets.finish();
}
