// Soak: the real panel window (offscreen) with the sine sweep, the LED blink and the position
// monitor running together against the virtual servo bus, a process of its own that logs
// every packet it receives. After a warm-up it runs for the seconds given (600 by default),
// then reports each mode's ticks from the log, and the panel's open descriptors and resident
// memory at the start and at the end. Exits 1 when either grew beyond its bound, a mode
// stopped or ticked clearly below its target, or the soak could not run; 2 on a bad command
// line.
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus_log.h"
#include "process_resources.h"
#include "report.h"
#include "simulator_process.h"
#include "unit1.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kDefaultLength{600};
constexpr seconds kLongestLength{24 * 3600};
// Long enough for the window, the library and the simulator to reach their steady state.
constexpr seconds kWarmUp{5};
constexpr milliseconds kRampLimit{5000};
constexpr int kMonitoredFirst = 1;  // each monitor tick reads servo 1 first
// A mode fails the soak only below this share of its target; above it, a miss is a finding.
constexpr double kClearMargin = 0.95;
constexpr std::size_t kResidentGrowthLimitKib = 1024;

int fail(const char *why) {
  std::fprintf(stderr, "bench-soak: %s\n", why);
  return 1;
}

std::optional<seconds> parse_length(int argc, char **argv) {
  if (argc == 1) return kDefaultLength;
  if (argc != 2) return std::nullopt;
  const std::string_view text(argv[1]);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kLongestLength.count()) {
    return std::nullopt;
  }
  return seconds(value);
}

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the window's event loop for `limit`, or until `done` holds when one is given.
void run_events(milliseconds limit, const std::function<bool()> &done = {}) {
  QEventLoop loop;
  QTimer::singleShot(limit, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  QTimer check;
  if (done) {
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    check.start(milliseconds(5));
  }
  loop.exec();
}

struct Resources {
  std::size_t descriptors = 0;
  std::size_t resident_kib = 0;
};

Resources resources_now() { return {open_descriptors().size(), resident_kib()}; }

// One mode's ticks within the soak, from the simulator's log.
struct Ticks {
  std::vector<std::int64_t> times_us;

  double rate(double length_s) const { return static_cast<double>(times_us.size()) / length_s; }
  double longest_gap_ms() const {
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < times_us.size(); ++i)
      longest = std::max(longest, times_us[i] - times_us[i - 1]);
    return static_cast<double>(longest) / 1000;
  }
  // Ticks short of `target` per second over the soak; 0 when it was met.
  double missed(double target, double length_s) const {
    return std::max(0.0, std::ceil(target * length_s) - static_cast<double>(times_us.size()));
  }
};

struct Soak {
  const char *problem = nullptr;  // why it could not run, or null
  std::int64_t from_us = 0;
  std::int64_t to_us = 0;
  Resources start;
  Resources end;
  bool still_running = false;  // every mode and the monitor on at the end, the link up

  double length_s() const { return static_cast<double>(to_us - from_us) / 1e6; }
};

Soak not_run(const char *why) {
  Soak soak;
  soak.problem = why;
  return soak;
}

bool every_mode_running(TForm1 &form) {
  return form.Button1->text() == "close" && form.Timer1.isActive() && form.Timer2.isActive() &&
         form.Timer3.isActive();
}

// Opens the port on the simulator, lets the centring ramp end, starts the sweep and the
// blink, warms up, then soaks for `length`.
Soak run_soak(TForm1 &form, const QString &device_path, seconds length) {
  form.Edit1->setText(device_path);
  form.Button1->click();  // open
  if (!form.Timer1.isActive()) return not_run("the panel did not open the port");
  bool ramp_started = false;
  run_events(kRampLimit, [&] {
    ramp_started = ramp_started || form.Timer4.isActive();
    return ramp_started && !form.Timer4.isActive();
  });
  if (!ramp_started || form.Timer4.isActive())
    return not_run("the centring ramp did not run to its end");
  form.Button2->click();  // sin wave
  form.Button3->click();  // blink led
  if (!every_mode_running(form)) return not_run("the sweep and the blink did not start");
  run_events(kWarmUp);
  // Qt's idle worker threads from the start-up would retire within the soak, and their
  // descriptors with them: let them go now, so that the start shows the steady state.
  QThreadPool::globalInstance()->waitForDone();

  Soak soak;
  soak.start = resources_now();
  soak.from_us = now_us();
  run_events(length);
  soak.to_us = now_us();
  soak.end = resources_now();
  soak.still_running = every_mode_running(form);
  return soak;
}

struct ModeTicks {
  Ticks sweep;
  Ticks blink;
  Ticks monitor;
};

// Within the soak only the sweep sends sync writes, only the blink writes, and each monitor
// tick reads servo 1 once.
ModeTicks ticks_in(const std::vector<LoggedPacket> &log, const Soak &soak) {
  ModeTicks ticks{{times_of(log, KV_INSTRUCTION_SYNC_WRITE, soak.from_us, soak.to_us)},
                  {times_of(log, KV_INSTRUCTION_WRITE, soak.from_us, soak.to_us)},
                  {}};
  for (const LoggedPacket &packet : log) {
    if (packet.instruction == KV_INSTRUCTION_READ && packet.id == kMonitoredFirst &&
        packet.time_us >= soak.from_us && packet.time_us < soak.to_us) {
      ticks.monitor.times_us.push_back(packet.time_us);
    }
  }
  return ticks;
}

struct Mode {
  const char *name;
  const Ticks &ticks;
  double target;  // ticks per second
};

// Prints the mode's figures; false when it ticked clearly below its target.
bool report(const Mode &mode, double length_s, bench::Targets &targets) {
  const std::string name(mode.name);
  bench::figure(name + " ticks", static_cast<double>(mode.ticks.times_us.size()), "");
  bench::figure(name + " rate", mode.ticks.rate(length_s), "ticks/s");
  bench::figure(name + " ticks missed beyond the target", mode.ticks.missed(mode.target, length_s),
                "");
  bench::figure(name + ": longest time between ticks", mode.ticks.longest_gap_ms(), "ms");
  targets.at_least(name, mode.ticks.rate(length_s), mode.target, "ticks/s");
  return mode.ticks.rate(length_s) >= mode.target * kClearMargin;
}

void report(const char *what, const Resources &resources) {
  bench::figure(std::string("open descriptors ") + what, static_cast<double>(resources.descriptors),
                "");
  bench::figure(std::string("resident memory (VmRSS) ") + what,
                static_cast<double>(resources.resident_kib), "KiB");
}

}  // namespace

int main(int argc, char **argv) {
  const std::optional<seconds> length = parse_length(argc, argv);
  if (!length) {
    std::fprintf(stderr,
                 "usage: %s [SECONDS]\nSoaks the panel with sweep, blink and monitor on the "
                 "virtual servo bus for SECONDS (1 to %lld, default %lld) after a %lld s "
                 "warm-up.\n",
                 argv[0], static_cast<long long>(kLongestLength.count()),
                 static_cast<long long>(kDefaultLength.count()),
                 static_cast<long long>(kWarmUp.count()));
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) return fail("cannot make a folder for the simulator's log");
  const QString log_path = folder.filePath("bus.log");

  Soak soak;
  {
    const SimulatorProcess simulator(VIRTUAL_SERVO_BUS_PATH, {"--log", log_path});
    if (simulator.device_path().isEmpty()) return fail("the virtual servo bus did not start");
    TForm1 form;
    form.show();
    soak = run_soak(form, simulator.device_path(), *length);
    form.close();  // torque off, port closed, library released
  }
  if (soak.problem != nullptr) return fail(soak.problem);
  const ModeTicks ticks = ticks_in(read_bus_log(log_path), soak);
  const double length_s = soak.length_s();

  bench::heading("soak of sweep, blink and monitor together (virtual-servo-bus process)");
  bench::figure("soak length after the warm-up", length_s, "s");
  bench::Targets targets;
  bool ticked = true;
  for (const Mode &mode : {Mode{"sine sweep", ticks.sweep, 99}, Mode{"LED blink", ticks.blink, 9.9},
                           Mode{"position monitor", ticks.monitor, 9.9}}) {
    ticked = report(mode, length_s, targets) && ticked;
  }
  bench::heading("panel process");
  report("at the start", soak.start);
  report("at the end", soak.end);
  targets.finish();

  const bool descriptors_kept = soak.end.descriptors <= soak.start.descriptors;
  const bool memory_kept =
      soak.end.resident_kib <= soak.start.resident_kib + kResidentGrowthLimitKib;
  if (!soak.still_running) std::printf("FAILED: a mode or the link stopped during the soak\n");
  if (!ticked)
    std::printf("FAILED: a mode ticked below %.0f%% of its target\n", kClearMargin * 100);
  if (!descriptors_kept) std::printf("FAILED: open descriptors grew\n");
  if (!memory_kept)
    std::printf("FAILED: resident memory grew by more than %zu KiB\n", kResidentGrowthLimitKib);
  const bool passed = soak.still_running && ticked && descriptors_kept && memory_kept;
  std::printf("soak %s\n", passed ? "passed" : "FAILED");
  return passed ? 0 : 1;
}
