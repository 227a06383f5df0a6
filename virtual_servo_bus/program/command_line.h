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
  enum class Action { kServe, kHelp, kRefuse };
  Action action = Action::kServe;
  BusOptions options;
  std::string problem;  // why a kRefuse command line was refused
};

// `args` without the program name.
CommandLine parse_command_line(std::span<const std::string_view> args);

// "1-5", "1,3,5" and mixtures such as "1-3,7", in the order given; ids 0 to 253, each once.
// Sets `problem` and returns nothing for a bad list.
std::optional<std::vector<std::uint8_t>> parse_ids(std::string_view list, std::string &problem);

}  // namespace vsb
