#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "terminal.h"

namespace servo_bus {

namespace {

std::atomic<int> g_stop_signal{0};

void on_stop_signal(int number) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, number);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader that goes away (servo-bus watch | head) makes writes fail instead.
  signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return g_stop_signal != 0; }

int stop_signal() { return g_stop_signal; }

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

struct Keyboard::Keys {
  std::optional<termios> saved;  // restored at the end
  bool open = false;             // keys can still come
};

Keyboard::Keyboard() : keys_(std::make_unique<Keys>()) {
  termios settings{};
  if (!stdin_is_terminal() || tcgetattr(STDIN_FILENO, &settings) != 0) return;
  keys_->saved = settings;
  keys_->open = true;
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // Ctrl-C still signals
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

Keyboard::~Keyboard() {
  if (keys_->saved) tcsetattr(STDIN_FILENO, TCSANOW, &*keys_->saved);
}

bool Keyboard::quit_before(std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  while (!stop_requested()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    pollfd keys{STDIN_FILENO, POLLIN, 0};
    // Keys are looked at also when the deadline has passed already (a round that took longer
    // than its period). Without a keyboard, poll only sleeps (or returns early for a stop
    // signal).
    const int ready =
        poll(&keys, keys_->open ? 1 : 0,
             static_cast<int>(std::max(left, std::chrono::milliseconds::zero()).count()));
    if (ready == 0) return false;
    if (ready < 0) continue;
    char key = 0;
    if (read(STDIN_FILENO, &key, 1) != 1) {
      keys_->open = false;  // input closed
      continue;
    }
    if (key == 'q' || key == 'Q') return true;
  }
  return true;
}

}  // namespace servo_bus
