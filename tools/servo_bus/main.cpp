// servo-bus: scan a servo bus, read and write registers, watch them live.
#include <fmt/format.h>

#include <variant>

#include "command_line.h"
#include "commands.h"
#include "terminal.h"

int main(int argc, char **argv) {
  using namespace servo_bus;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (!command_line.invocation) return static_cast<int>(command_line.exit);
  const Invocation &invocation = *command_line.invocation;
  const Connection &connection = invocation.connection;

  catch_stop_signals();
  Report report(connection.json);
  ServoPort port(connection.port, connection.baud, connection.extra_ms);
  if (!port.is_open()) {
    report.fail(fmt::format(
        "cannot open port '{}': no such port, not a serial port, no permission (group dialout?) "
        "or held by another program",
        connection.port));
    return static_cast<int>(report.finish(Exit::kFailed));
  }
  const Exit status = std::visit([&](const auto &request) { return run(port, request, report); },
                                 invocation.request);
  return static_cast<int>(report.finish(status));
}
