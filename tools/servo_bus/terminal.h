// The terminal around the program: stop signals, keys, questions and redrawn screens.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>

namespace servo_bus {

// SIGINT, SIGTERM and SIGHUP only raise a flag, so that every command ends the normal way
// and closes its port (which clears the port's exclusive flag); SIGPIPE is ignored, so that
// output to a closed pipe fails and ends the command the same way (see output.h).
void catch_stop_signals();
bool stop_requested();
// The first stop signal that came, or 0.
int stop_signal();

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

// Asks `question` on standard error and reads the answer from standard input: true for y
// or yes.
bool confirm(const std::string &question);

// While it lives, keys on a terminal's standard input come one by one without echo.
class Keyboard {
 public:
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard &) = delete;
  Keyboard &operator=(const Keyboard &) = delete;

  // Waits until `deadline`; true as soon as q (or Q) is pressed or a stop signal comes.
  bool quit_before(std::chrono::steady_clock::time_point deadline);

 private:
  std::optional<termios> saved_;  // restored at the end
  bool keys_ = false;             // keys can still come
};

// Escape codes: clear the screen and put the cursor at its top left.
inline constexpr const char *kClearScreen = "\x1b[H\x1b[2J";

}  // namespace servo_bus
