// servo-bus: scan a servo bus, read and write registers, watch them live.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <variant>

#include "command_line.h"
#include "commands.h"
#include "system_ports.h"
#include "terminal.h"

namespace {

int run(const servo_bus::Invocation &invocation) {
  using namespace servo_bus;
  const Connection &connection = invocation.connection;
  Report report(connection.json);
  ServoPort port(connection.port, connection.baud, connection.extra_ms);
  if (!port.is_open()) {
    report.fail(fmt::format("cannot open port '{}': {}", connection.port,
                            why_port_did_not_open(connection.port, connection.baud)));
    return static_cast<int>(report.finish(Exit::kFailed));
  }
  const Exit status = std::visit([&](const auto &request) { return run(port, request, report); },
                                 invocation.request);
  return static_cast<int>(report.finish(status));
}

}  // namespace

int main(int argc, char **argv) {
  const servo_bus::CommandLine command_line = servo_bus::parse_command_line(argc, argv);
  if (!command_line.invocation) return static_cast<int>(command_line.exit);
  servo_bus::catch_stop_signals();
  try {
    return run(*command_line.invocation);
  } catch (const std::exception &error) {  // output that could not be written
    std::fprintf(stderr, "servo-bus: %s\n", error.what());
    return static_cast<int>(servo_bus::Exit::kFailed);
  }
}
