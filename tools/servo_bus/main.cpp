// servo-bus: scan a servo bus, read and write registers, watch them live.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <type_traits>
#include <variant>

#include "command_line.h"
#include "commands.h"
#include "open_failure.h"

namespace {

using namespace servo_bus;

// Runs the request: on the port, opened first, unless it needs none. The port closes before
// the status is known.
Exit dispatch(const Invocation &invocation, Report &report) {
  return std::visit(
      [&](const auto &request) {
        using Command = std::decay_t<decltype(request)>;
        if constexpr (std::is_same_v<Command, Completion>) {
          print_out(request.script);
          return Exit::kDone;
        } else if constexpr (std::is_same_v<Command, ListRegisters> ||
                             std::is_same_v<Command, Ports>) {
          return run(request, report);
        } else {
          const Connection &connection = invocation.connection;
          if (const auto forsaken = forsaken_name(connection)) return report.fail(*forsaken);
          ServoPort port(connection.port, connection.baud, connection.extra_ms, connection.verbose);
          if (!port.is_open()) return report.fail(open_failure(connection, port.open_error()));
          return run(port, request, report);
        }
      },
      invocation.request);
}

// `status`, once standard output is flushed: a failed write is a failure, a reader that
// went away ends the command quietly.
int with_output_flushed(Exit status) {
  if (!flush_out() && !output_reader_gone()) {
    fmt::print(stderr, "servo-bus: cannot write standard output: {}\n", output_error());
    return static_cast<int>(Exit::kFailed);
  }
  return output_reader_gone() ? static_cast<int>(Exit::kDone) : static_cast<int>(status);
}

int run(const Invocation &invocation) {
  Report report(invocation.connection.output, invocation.connection.quiet);
  const Exit status = report.finish(dispatch(invocation, report));
  if (int signal = stop_signal(); signal != 0) return 128 + signal;
  return with_output_flushed(status);
}

}  // namespace

int main(int argc, char **argv) {
  open_missing_standard_streams();
  try {
    const CommandLine command_line = parse_command_line(argc, argv);
    if (!command_line.invocation) return with_output_flushed(command_line.exit);
    catch_stop_signals();
    return run(*command_line.invocation);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "servo-bus: %s\n", error.what());
    return static_cast<int>(Exit::kFailed);
  }
}
