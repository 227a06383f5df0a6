// Completion for bash, zsh and fish, made from the command line's own definition: its
// commands, their options, and the words their arguments take (register names, on/off, the
// names servo-bus ports gives for --port, files for FILE). What each shell needs to know is
// read once (completion.cpp); each shell's script is written in completion_bash.cpp,
// completion_zsh.cpp and completion_fish.cpp.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

namespace servo_bus {

// Every name of the options of `app`: "-p", "--port", ...; with `only_with_values`, only of
// those that take a value.
std::vector<std::string> option_names(const CLI::App &app, bool only_with_values);

struct CompletedOption {
  std::vector<std::string> names;  // "-p", "--port"
  std::string description;
  std::string value;               // what its value is called ("NAME", "RATE"); "" for a flag
  std::vector<std::string> words;  // the values it takes, where a list says them
  bool ports;                      // --port: the names servo-bus ports gives, and files
};

struct CompletedArgument {
  std::string name;  // "IDS", "REG", "FILE"
  std::string description;
  bool repeats;                    // takes every place from its own on
  std::vector<std::string> words;  // the values it takes, where a list says them
  bool files;                      // FILE
};

struct CompletedCommand {
  std::string name;
  std::string description;
  std::vector<CompletedOption> options;
  std::vector<CompletedArgument> arguments;  // in their places
};

struct CompletionModel {
  std::vector<CompletedOption> options;  // of the program, before a command
  std::vector<CompletedCommand> commands;
};

// `words` names, for positional arguments by their name (REG) and for options by their long
// name (--baud), what they take.
CompletionModel completion_model(const CLI::App &app,
                                 const std::map<std::string, std::vector<std::string>> &words);

// The shells whose scripts servo-bus writes.
inline const std::vector<std::string> kCompletionShells = {"bash", "zsh", "fish"};

std::string bash_completion(const CompletionModel &model);
std::string zsh_completion(const CompletionModel &model);
std::string fish_completion(const CompletionModel &model);

}  // namespace servo_bus
