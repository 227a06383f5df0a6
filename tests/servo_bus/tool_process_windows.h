// servo-bus.exe run as a real process: with its output redirected to pipes, or in a console
// of its own (tests/windows/console_ctrl), where keys are typed and Ctrl+C pressed.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace servo_bus::testing {

struct Finished {
  std::optional<int> status;  // the exit status; nothing when it did not end in time
  std::string out;            // standard output (in a console: what the console showed)
  std::string err;            // standard error (empty in a console)
};

// Runs servo-bus with `args`, standard input from NUL and its output into pipes, until it
// ends.
Finished run_tool(const std::vector<std::string> &args);

// servo-bus started in a console of its own. Under Wine the console's output reaches the
// standard output of console_ctrl, which is read here.
class ConsoleTool {
 public:
  explicit ConsoleTool(const std::vector<std::string> &args);
  ~ConsoleTool();  // ends it if it still runs
  ConsoleTool(const ConsoleTool &) = delete;
  ConsoleTool &operator=(const ConsoleTool &) = delete;

  bool started() const { return process_ != nullptr; }
  void type(const std::string &keys);
  void press_ctrl_c();
  Finished finish();  // no more keys; waits for it to end

 private:
  void send(const std::string &line);

  HANDLE process_ = nullptr;
  HANDLE keys_ = nullptr;  // console_ctrl's standard input
  HANDLE out_ = nullptr;
};

}  // namespace servo_bus::testing
