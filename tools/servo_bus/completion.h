// Bash completion for servo-bus, made from the command line's own definition: its commands,
// their options, and the words their arguments take (register names, on/off).
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

namespace servo_bus {

// Every name of the options of `app`: "-p", "--port", ...; with `only_with_values`, only of
// those that take a value.
std::vector<std::string> option_names(const CLI::App &app, bool only_with_values);

// `words` names, for positional arguments by their name (REG) and for options by their long
// name (--baud), what they take.
std::string bash_completion(const CLI::App &app,
                            const std::map<std::string, std::vector<std::string>> &words);

}  // namespace servo_bus
