// The terminal around the program: stop requests, keys, questions and redrawn screens. The
// common half in terminal.cpp, the system calls in terminal_posix.cpp and terminal_windows.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace servo_bus {

// Standard input, output or error that the program was started without (closed, as by
// `>&-` or some services) is opened onto /dev/null, read only: output there still fails as
// it would have, and no port opened later takes its number, which would send text to the
// servos. First thing in main, before anything else is opened; nothing to do on Windows,
// where a port never takes a standard handle's place.
void open_missing_standard_streams();

// From now on a request to stop only raises a flag, so that every command ends the normal way
// and closes its port (on POSIX that clears the port's exclusive flag): SIGINT, SIGTERM and
// SIGHUP on POSIX, where SIGPIPE is ignored so that output to a closed pipe fails and ends
// the command the same way (see output.h); on Windows the console's Ctrl+C and Ctrl+Break,
// which count as SIGINT, and its closing or the end of the session, which count as SIGTERM.
void catch_stop_signals();
bool stop_requested();
// The first stop signal that came, or 0.
int stop_signal();

// Standard input is a terminal (on Windows: a console) that someone types at.
bool stdin_is_terminal();
// Standard output, standard error: a terminal that takes escape codes. On Windows a console,
// with its virtual-terminal processing switched on for the program's run; a console that
// refuses it (an old one) counts as no terminal: plain lines go there.
bool stdout_is_terminal();
bool stderr_is_terminal();

// Asks `question` on standard error and reads the answer from standard input: true for y
// or yes.
bool confirm(const std::string &question);

// While it lives, keys on a terminal's standard input come one by one without echo; only
// where standard input is the terminal that standard output redraws (`redrawn`) and, on
// POSIX, the process is in that terminal's foreground, so that a watch in the background
// (servo-bus watch 1 --json > log &) neither sets the terminal up nor reads from it.
// Otherwise only the time and stop requests end a wait.
class Keyboard {
 public:
  explicit Keyboard(bool redrawn);
  ~Keyboard();
  Keyboard(const Keyboard &) = delete;
  Keyboard &operator=(const Keyboard &) = delete;

  // Waits until `deadline`; true as soon as q (or Q) is pressed or a stop is requested.
  bool quit_before(std::chrono::steady_clock::time_point deadline);
  // Whether q can end the wait: the keys are read.
  bool listening() const;

 private:
  // What a wait for a key ended with: the time, the quit key, or anything else (another key,
  // the input closed, a stop signal).
  enum class Woken { kDeadline, kQuitKey, kOther };
  // Waits at most `longest` for a key (each system's half); without a keyboard only the time
  // or a stop signal ends the wait.
  Woken wait_for_key(std::chrono::milliseconds longest);

  struct Keys;  // the terminal's settings, restored at the end, and whether keys can come
  std::unique_ptr<Keys> keys_;
};

// Escape codes: clear the screen and put the cursor at its top left.
inline constexpr const char *kClearScreen = "\x1b[H\x1b[2J";

}  // namespace servo_bus
