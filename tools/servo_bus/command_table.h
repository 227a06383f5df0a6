// The commands, one table row each: its name, what it does, whether it takes the line's rate,
// and one function that declares its own arguments and makes its request from them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "common_options.h"
#include "requests.h"

namespace servo_bus {

// A command's request, made from its arguments once the command line is read; refuses the
// command line (CLI::ValidationError) where they are wrong.
using MakeRequest = std::function<Request()>;

struct CommandRow {
  const char *name;
  const char *description;
  BaudOption baud;
  MakeRequest (*declare)(CLI::App &command, CommonOptions &common);
};

// In the order of the help.
std::span<const CommandRow> command_rows();

// What the arguments take, for the completion script: positionals by name, options by their
// long name.
std::map<std::string, std::vector<std::string>> completion_words();

}  // namespace servo_bus
