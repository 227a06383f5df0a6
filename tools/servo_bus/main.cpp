// servo-bus: scan a servo bus, read and write registers, watch them live.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "open_failure.h"

namespace {

using namespace servo_bus;

// The rates the port may open at for `request`, in turn: one that goes out at several rates
// opens at the first of them the line runs (a UART refuses those its clock cannot make).
template <typename Command>
std::vector<std::uint32_t> opening_rates(const Command &request, const Connection &connection) {
  if constexpr (requires { request.rates; }) {
    if (!request.rates.empty()) return request.rates;
  }
  return {connection.baud};
}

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
          std::optional<ServoPort> port;
          std::optional<KV_OPEN_ERROR> first_error;
          for (const std::uint32_t rate : opening_rates(request, connection)) {
            port.emplace(connection.port, rate, connection.extra_ms, connection.verbose);
            if (port->is_open()) break;
            if (!first_error) first_error = port->open_error();
            if (port->open_error().failure != KV_OPEN_RATE_NOT_RUN) break;
          }
          if (!port->is_open()) return report.fail(open_failure(connection, *first_error));
          return run(*port, request, report);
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
