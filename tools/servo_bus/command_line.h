// The command line: commands, their arguments and the common options, read with CLI11 and
// checked against the control table before anything is sent.
#pragma once

#include <optional>

#include "report.h"
#include "requests.h"

namespace servo_bus {

struct CommandLine {
  std::optional<Invocation> invocation;  // what to do, when the command line says something
  Exit exit = Exit::kDone;               // otherwise: 0 after --help, 2 when refused
};

// Prints the help, or why the command line is refused, itself.
CommandLine parse_command_line(int argc, const char *const *argv);

}  // namespace servo_bus
