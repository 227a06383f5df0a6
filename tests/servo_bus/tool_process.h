// servo-bus run as a real process: its arguments, its standard input (a pipe, or a
// pseudo-terminal), its output and its exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace servo_bus::testing {

struct Finished {
  std::optional<int> status;  // the exit status; nothing when it did not end in time
  std::string out;            // standard output (on a terminal: everything it wrote)
  std::string err;            // standard error (empty on a terminal)
};

// How servo-bus is started beyond its arguments.
struct Launch {
  std::vector<std::string> environment{};  // NAME=value, on top of this process's own
  std::string output_file{};               // standard output into this file, not a pipe
  std::vector<std::string> runner{};       // a program that runs servo-bus, with its arguments
  std::vector<int> closed{};               // standard descriptors servo-bus starts without
};

// The servo-bus under test.
std::string servo_bus_program();

// Runs servo-bus with `args`, standard input from /dev/null, until it ends.
Finished run_tool(const std::vector<std::string> &args, const Launch &launch = {});

// Runs servo-bus with standard input, output and error on a pseudo-terminal, the controlling
// terminal of a session of its own (or of its runner's); `keys` are typed once it has
// written anything.
Finished run_tool_on_terminal(const std::vector<std::string> &args, const std::string &keys = "",
                              const Launch &launch = {});

// servo-bus started in the background with piped output, for tests that act on it while
// it runs.
class RunningTool {
 public:
  explicit RunningTool(const std::vector<std::string> &args, const Launch &launch = {});
  ~RunningTool();  // kills it if it still runs
  RunningTool(const RunningTool &) = delete;
  RunningTool &operator=(const RunningTool &) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until its standard output holds `text`; false after the patience.
  bool wait_for_output(const std::string &text);
  void signal(int number) const;
  void close_output();  // as a reader that goes away (servo-bus watch | head)
  Finished finish();    // waits for it to end

 private:
  void read_available(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

}  // namespace servo_bus::testing
