#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

#include "terminal.h"
#include "terminal_system.h"

namespace servo_bus {

void open_missing_standard_streams() {
  // In order, so that each open takes the lowest number free: the one missing.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDONLY);
  }
}

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = raise_stop_flag;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader that goes away (servo-bus watch | head) makes writes fail instead.
  signal(SIGPIPE, SIG_IGN);
}

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

struct Keyboard::Keys {
  std::optional<termios> saved;  // restored at the end
  bool open = false;             // keys can still come
};

namespace {

// Standard input is the terminal on standard output, and this process is in its foreground
// group (elsewhere setting the terminal up would stop it with SIGTTOU, reading with SIGTTIN).
bool keys_are_ours() {
  struct stat in {}, out {};
  if (!stdin_is_terminal() || !stdout_is_terminal() || fstat(STDIN_FILENO, &in) != 0 ||
      fstat(STDOUT_FILENO, &out) != 0) {
    return false;
  }
  return in.st_rdev == out.st_rdev && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

}  // namespace

Keyboard::Keyboard(bool redrawn) : keys_(std::make_unique<Keys>()) {
  termios settings{};
  if (!redrawn || !keys_are_ours() || tcgetattr(STDIN_FILENO, &settings) != 0) return;
  keys_->saved = settings;
  keys_->open = true;
  settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // Ctrl-C still signals
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

bool Keyboard::listening() const { return keys_->open; }

Keyboard::~Keyboard() {
  if (keys_->saved) tcsetattr(STDIN_FILENO, TCSANOW, &*keys_->saved);
}

Keyboard::Woken Keyboard::wait_for_key(std::chrono::milliseconds longest) {
  pollfd keys{STDIN_FILENO, POLLIN, 0};
  // Without a keyboard, poll only sleeps (or returns early for a stop signal).
  const int ready = poll(&keys, keys_->open ? 1 : 0, static_cast<int>(longest.count()));
  if (ready == 0) return Woken::kDeadline;
  if (ready < 0) return Woken::kOther;
  char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) {
    keys_->open = false;  // input closed
    return Woken::kOther;
  }
  return is_quit_key(static_cast<unsigned char>(key)) ? Woken::kQuitKey : Woken::kOther;
}

}  // namespace servo_bus
