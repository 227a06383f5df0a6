// The running panel on the virtual servo bus: the real window (offscreen) driven through its
// controls, the simulator a process of its own that logs every packet it receives. From the
// log come the centring ramp's duration and the sine sweep's tick rate, with all five servos
// present, with servos 4 and 5 absent (the monitor then waits for them every 100 ms), and
// behind an adapter that holds answers for its 16 ms latency timer. Last, the panel's peak
// memory.
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bus_log.h"
#include "report.h"
#include "simulator_process.h"
#include "unit1.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kCheckEvery{5};
// Behind a slow adapter every monitor tick holds the panel for five slow answers, and the
// ramp's steps come as often as those leave room for.
constexpr milliseconds kRampLimit{30000};
// Between the ramp's end and the sweep's start, so that the simulator has logged the last
// step before the sweep's window opens.
constexpr milliseconds kBetweenModes{50};

[[noreturn]] void fail(const char *why) {
  std::fprintf(stderr, "bench-panel: %s\n", why);
  std::exit(1);
}

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void run_events_for(milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `done` holds or `limit` has passed; true when it holds.
bool run_events_until(const std::function<bool()> &done, milliseconds limit) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  check.start(kCheckEvery);
  loop.exec();
  return done();
}

double longest_gap_ms(const std::vector<std::int64_t> &times) {
  std::int64_t longest = 0;
  for (std::size_t i = 1; i < times.size(); ++i)
    longest = std::max(longest, times[i] - times[i - 1]);
  return static_cast<double>(longest) / 1000;
}

// Kibibytes in a field of /proc/self/status such as "VmHWM".
double status_kib(const char *field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray prefix = QByteArray(field) + ':';
  // A file of /proc has no size: read it whole rather than asking for its end.
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').first().toDouble();
  }
  return 0;
}

struct Figures {
  std::size_t ramp_steps = 0;
  double ramp_s = 0;  // from the read that ends the monitor tick starting it, to its last step
  double ramp_longest_step_ms = 0;
  std::size_t sweep_ticks = 0;
  double sweep_s = 0;  // first to last tick
  double sweep_rate = 0;
  double sweep_longest_gap_ms = 0;
};

// Opens the port on a simulator started with `arguments`, lets the centring ramp run to its
// end, runs the sine sweep for `sweep_time`, closes the port, and reads the figures from the
// log.
Figures run_panel(TForm1 &form, const QStringList &arguments, const QString &log_path,
                  milliseconds sweep_time) {
  std::int64_t opened = 0;
  std::int64_t sweep_from = 0;
  std::int64_t sweep_to = 0;
  const char *problem = nullptr;
  {
    const SimulatorProcess simulator(VIRTUAL_SERVO_BUS_PATH,
                                     arguments + QStringList{"--log", log_path});
    if (simulator.device_path().isEmpty()) fail("the virtual servo bus did not start");
    form.Edit1->setText(simulator.device_path());
    opened = now_us();
    form.Button1->click();  // open
    bool ramp_started = false;
    const auto ramp_ended = [&] {
      ramp_started = ramp_started || form.Timer4.isActive();
      return ramp_started && !form.Timer4.isActive();
    };
    if (!form.Timer1.isActive()) {
      problem = "the panel did not open the port";
    } else if (!run_events_until(ramp_ended, kRampLimit)) {
      problem = "the centring ramp did not run to its end";
    } else {
      run_events_for(kBetweenModes);
      sweep_from = now_us();
      form.Button2->click();  // sin wave
      run_events_for(sweep_time);
      form.Button2->click();
      sweep_to = now_us();
    }
    form.Button1->click();  // close
  }
  if (problem != nullptr) fail(problem);

  const std::vector<LoggedPacket> log = read_bus_log(log_path);
  const auto ramp = times_of(log, KV_INSTRUCTION_SYNC_WRITE, opened, sweep_from);
  const auto sweep = times_of(log, KV_INSTRUCTION_SYNC_WRITE, sweep_from, sweep_to);
  if (ramp.empty() || sweep.size() < 2) fail("the log lacks the ramp or the sweep");
  const auto first_tick = times_of(log, KV_INSTRUCTION_READ, opened, ramp.front());
  if (first_tick.empty()) fail("the log lacks the monitor tick that starts the ramp");

  Figures figures;
  figures.ramp_steps = ramp.size();
  figures.ramp_s = static_cast<double>(ramp.back() - first_tick.back()) / 1e6;
  figures.ramp_longest_step_ms = longest_gap_ms(ramp);
  figures.sweep_ticks = sweep.size();
  figures.sweep_s = static_cast<double>(sweep.back() - sweep.front()) / 1e6;
  figures.sweep_rate = static_cast<double>(sweep.size() - 1) / figures.sweep_s;
  figures.sweep_longest_gap_ms = longest_gap_ms(sweep);
  return figures;
}

void print(const char *title, const Figures &figures) {
  bench::heading(title);
  bench::figure("ramp steps", static_cast<double>(figures.ramp_steps), "");
  bench::figure("ramp duration (monitor tick to last step)", figures.ramp_s, "s");
  bench::figure("ramp: longest time between steps", figures.ramp_longest_step_ms, "ms");
  bench::figure("sweep ticks counted", static_cast<double>(figures.sweep_ticks), "");
  bench::figure("sweep counted over", figures.sweep_s, "s");
  bench::figure("sweep rate", figures.sweep_rate, "ticks/s");
  bench::figure("sweep: longest time between ticks", figures.sweep_longest_gap_ms, "ms");
}

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options =
      bench::parse_options(argc, argv, "The running panel on the virtual servo bus (offscreen).");
  const milliseconds sweep{options.brief ? 500 : 6000};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir logs;
  if (!logs.isValid()) fail("cannot make a folder for the logs");

  Figures present;
  Figures two_absent;
  Figures slow_adapter;
  {
    TForm1 form;
    form.show();
    present = run_panel(form, {"--ids", "1-5"}, logs.filePath("present.log"), sweep);
    two_absent = run_panel(form, {"--ids", "1-3"}, logs.filePath("two_absent.log"), sweep);
    slow_adapter = run_panel(form, {"--latency", "16"}, logs.filePath("slow.log"), sweep);
  }
  print("panel on five present servos (virtual-servo-bus --ids 1-5)", present);
  print("panel with servos 4 and 5 absent (virtual-servo-bus --ids 1-3)", two_absent);
  print("panel behind a 16 ms latency timer (virtual-servo-bus --latency 16)", slow_adapter);
  bench::heading("panel memory");
  bench::figure("peak resident memory (VmHWM)", status_kib("VmHWM") / 1024, "MiB");

  bench::Targets targets;
  targets.at_least("sine sweep, five present", present.sweep_rate, 99, "ticks/s");
  targets.at_least("ramp steps", static_cast<double>(present.ramp_steps), 100, "");
  targets.at_most("ramp duration, five present", present.ramp_s, 1.02, "s");
  targets.at_least("sine sweep, servos 4 and 5 absent", two_absent.sweep_rate, 90, "ticks/s");
  return targets.finish();
}
