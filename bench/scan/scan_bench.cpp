// Scans of every id, side by side: KV_Scan at the pace of the wire, in the pieces servo-bus
// takes, and the scan one ping at a time; at 1000000 baud and at every rate of `--baud all`,
// on a pseudo-terminal and behind a 16 ms latency timer on a half-duplex wire. Five servos
// with return delays from none to the longest (508 us), at four rates, one at id 253. Then
// servo-bus scan itself, as a user runs it.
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

constexpr std::uint8_t kBaudRateRegister = 4;
constexpr std::uint32_t kPieceMs = 250;  // as servo-bus scans
constexpr double kLatencySeconds = 0.016;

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

// The least time 254 pings and their answers take on the wire at `baud`: 12 bytes of 10 bits
// and the longest return delay each.
double wire_limit(std::size_t ids, std::uint32_t baud) {
  return static_cast<double>(ids) * (120.0 / baud + 508e-6);
}

struct Scan {
  double seconds = 0;
  std::size_t found = 0;
  std::size_t collisions = 0;
};

using ScanOneRate = std::function<std::size_t(KV_HANDLE, const std::vector<std::uint8_t> &)>;

// KV_Scan in pieces: the servos that answered.
std::size_t fast(KV_HANDLE dev, const std::vector<std::uint8_t> &ids) {
  std::vector<std::uint16_t> results(ids.size());
  std::size_t found = 0;
  for (std::size_t done = 0; done < ids.size();) {
    std::uint32_t covered = 0;
    if (!KV_Scan(dev, ids.data() + done, static_cast<std::uint32_t>(ids.size() - done), kPieceMs,
                 results.data(), &covered, nullptr, nullptr)) {
      std::fprintf(stderr, "bench-scan: KV_Scan failed\n");
      std::exit(1);
    }
    for (std::size_t i = 0; i < covered; ++i) found += results[i] != KV_ERR_TIMEOUT ? 1 : 0;
    done += covered;
  }
  return found;
}

std::size_t one_at_a_time(KV_HANDLE dev, const std::vector<std::uint8_t> &ids) {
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
    scan.found += scan_rate(port.get(), ids);
  }
  scan.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  scan.collisions = bus.collisions() - collisions;
  return scan;
}

void print(const std::string &what, const Scan &scan) {
  std::printf("  %-28s %8.3f s  %zu servos found, %zu collisions\n", what.c_str(), scan.seconds,
              scan.found, scan.collisions);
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

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv,
      "KV_Scan beside the one-at-a-time scan, at one and at all rates, and servo-bus scan.");
  const std::size_t last_id = options.brief ? 5 : 253;
  std::vector<std::uint8_t> ids;
  for (std::size_t id = 0; id <= last_id; ++id) ids.push_back(static_cast<std::uint8_t>(id));
  const std::string ids_text = "0-" + std::to_string(last_id);

  const auto plain = servos_on({});
  const auto slow = servos_on({.latency = std::chrono::milliseconds(16), .wire = true});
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
  for (const std::uint32_t rate : all_rates) limit_all += wire_limit(ids.size(), rate);
  const double limit_one = wire_limit(ids.size(), 1000000);
  std::printf("  the wire's limit: %.3f s at 1000000 baud, %.3f s at the %zu rates\n", limit_one,
              limit_all, all_rates.size());

  struct Setting {
    const char *name;
    const vsb::VirtualServoBus &bus;
  };
  std::size_t collisions = 0;
  std::size_t missed = 0;
  for (const Setting &setting :
       {Setting{"a pseudo-terminal", *plain}, Setting{"--latency 16 --wire", *slow}}) {
    bench::heading(std::string("ids ") + ids_text + " behind " + setting.name);
    const Scan fast_one = run(setting.bus, one_rate, ids, fast);
    const Scan slow_one = run(setting.bus, one_rate, ids, one_at_a_time);
    const Scan fast_all = run(setting.bus, all_rates, ids, fast);
    const Scan slow_all = run(setting.bus, all_rates, ids, one_at_a_time);
    print("KV_Scan, 1000000 baud", fast_one);
    print("one at a time, 1000000 baud", slow_one);
    print("KV_Scan, every rate", fast_all);
    print("one at a time, every rate", slow_all);
    std::printf("  KV_Scan / one at a time: %.2fx at one rate, %.2fx at every rate\n",
                fast_one.seconds / slow_one.seconds, fast_all.seconds / slow_all.seconds);
    collisions += fast_one.collisions + fast_all.collisions;
    missed += expected_servos(one_rate, last_id) - fast_one.found +
              expected_servos(all_rates, last_id) - fast_all.found;
    if (options.brief) continue;
    if (&setting.bus == plain.get()) {
      targets.at_most("KV_Scan of 254 ids at one rate on a pseudo-terminal", fast_one.seconds, 0.3,
                      "s");
    } else {
      targets.at_most("KV_Scan of 254 ids at 1000000 behind --latency 16 --wire", fast_one.seconds,
                      1.3 * limit_one + kLatencySeconds, "s");
      targets.at_most(
          "KV_Scan of 254 ids at every rate behind --latency 16 --wire", fast_all.seconds,
          1.3 * limit_all + kLatencySeconds * static_cast<double>(all_rates.size()), "s");
    }
  }
  targets.at_most("collisions of KV_Scan on the wire", static_cast<double>(collisions), 0, "");
  targets.at_most("servos KV_Scan missed", static_cast<double>(missed), 0, "");
  return targets.finish();
}
