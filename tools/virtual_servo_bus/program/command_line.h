// The command line of virtual-servo-bus.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "virtual_servo_bus.h"

namespace vsb {

extern const char kUsage[];

struct CommandLine {
  enum class Action { kServe, kHelp, kVersion, kRefuse };
  Action action = Action::kServe;
  BusOptions options;
  std::optional<int> parent_fd;  // --parent-fd: end with the parent (see parent_watch.h)
  std::string remove_on_exit;    // --remove-on-exit: a folder removed at the end (own_folder.h)
  std::string problem;  // why a kRefuse command line was refused
};

// `args` without the program name.
CommandLine parse_command_line(std::span<const std::string_view> args);

}  // namespace vsb
