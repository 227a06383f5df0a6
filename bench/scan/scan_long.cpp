// Many scans of every id with every core busy, on the half-duplex wire behind USB frames, where
// pings go out back to back and meet answers: the servos missed over the whole run (and those
// missed by a scan that did not say it may have missed some), with the collisions, the pings
// repeated and the answers they found again. Thirty servos at 1000000 baud, with return delays
// from none to the longest, each scan by a new handle as servo-bus opens one, as patient as the
// tests' handles, since the simulated servos are held up with the machine (a real servo is
// not).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "busy_cores.h"
#include "measure.h"
#include "report.h"
#include "simulated_bus.h"

namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kPatienceMs = 100;
constexpr std::array<std::uint8_t, 5> kReturnDelays{0, 10, 30, 127, 254};  // in 2 us

std::vector<std::uint8_t> servo_ids() {
  std::vector<std::uint8_t> ids;
  for (const int first : {1, 120, 244}) {
    for (int id = first; id < first + 10; ++id) ids.push_back(static_cast<std::uint8_t>(id));
  }
  return ids;
}

struct Totals {
  std::size_t scans = 0;
  std::size_t missed = 0;
  std::size_t missed_unsaid = 0;  // by scans that reported no doubt and no late answer
  std::size_t in_doubt = 0;       // said so: the scan may have missed them
  std::size_t late = 0;
  std::size_t collisions = 0;
  std::size_t repeated = 0;
  std::size_t answered_again = 0;
};

// One scan of ids 0..253 in servo-bus's pieces by a new handle; what it found goes to `totals`.
void scan_once(const vsb::VirtualServoBus &bus, std::size_t servos, Totals &totals) {
  std::vector<std::uint8_t> ids(254);
  for (std::size_t id = 0; id < ids.size(); ++id) ids[id] = static_cast<std::uint8_t>(id);
  const std::size_t collisions = bus.collisions();
  const bench::LibraryPort port(bus.device_path());
  KV_SetTimeOutOffset(port.get(), kPatienceMs);
  std::vector<std::uint16_t> results(ids.size());
  std::size_t found = 0;
  std::size_t warnings = 0;
  for (std::size_t done = 0; done < ids.size();) {
    KV_SCAN_REPORT report{};
    KV_ScanWithReport(port.get(), ids.data() + done, static_cast<std::uint32_t>(ids.size() - done),
                      KV_SCAN_PIECE_MS, results.data() + done, &report, nullptr);
    if (report.covered == 0) break;
    warnings += report.doubtful + report.late_answers;
    totals.in_doubt += report.doubtful;
    totals.late += report.late_answers;
    totals.repeated += report.repeated;
    totals.answered_again += report.answered_again;
    done += report.covered;
  }
  for (const std::uint16_t result : results) found += (result & KV_ERR_TIMEOUT) == 0;
  ++totals.scans;
  const std::size_t missed = servos - std::min(found, servos);
  totals.missed += missed;
  if (warnings == 0) totals.missed_unsaid += missed;
  totals.collisions += bus.collisions() - collisions;
}

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv, "Servos missed in many scans with every core busy, behind USB frames.");
  const std::size_t scans = options.brief ? 4 : 200;
  const std::vector<std::uint8_t> ids = servo_ids();
  bench::Targets targets;
  Totals all;
  for (const bool echo : {false, true}) {
    const vsb::Adapter adapter{
        .latency = milliseconds(16), .echo = echo, .wire = true, .usb_frames = true};
    const auto bus = bench::start_bus(ids, adapter);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      bus->poke_byte(ids[i], bench::kReturnDelay, kReturnDelays[i % kReturnDelays.size()]);
    }
    Totals totals;
    bench::CallTimer timer;
    std::size_t cores = 0;
    {
      const BusyCores load;
      cores = load.count();
      timer.run(scans / 2, [&] { scan_once(*bus, ids.size(), totals); });
    }
    const bench::Summary wall = timer.wall();
    bench::heading(std::string("30 servos behind --latency 16 --wire --usb-frames") +
                   (echo ? " --echo" : "") + ", " + std::to_string(cores) +
                   " spinning threads: " + std::to_string(totals.scans) + " scans of 254 ids");
    std::printf("  scan: median %.3f s, longest %.3f s\n", wall.median_us / 1e6, wall.max_us / 1e6);
    std::printf(
        "  %zu collisions, %zu pings repeated, %zu answers found again; %zu servos missed, %zu "
        "by scans that did not say so (%zu said in doubt, %zu answers late)\n",
        totals.collisions, totals.repeated, totals.answered_again, totals.missed,
        totals.missed_unsaid, totals.in_doubt, totals.late);
    all.scans += totals.scans;
    all.missed += totals.missed;
    all.missed_unsaid += totals.missed_unsaid;
    all.in_doubt += totals.in_doubt;
    all.late += totals.late;
  }
  targets.at_most("servos missed by scans that did not say so",
                  static_cast<double>(all.missed_unsaid), 0, "");
  targets.at_most("servos missed in " + std::to_string(all.scans) + " scans",
                  static_cast<double>(all.missed), 0, "");
  targets.at_most("ids left in doubt, answers late", static_cast<double>(all.in_doubt + all.late),
                  0, "");
  return targets.finish();
}
