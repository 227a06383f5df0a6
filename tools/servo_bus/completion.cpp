/*
 * Reads the declared CLI11 app back into plain data. completion_model walks the program and its
 * commands and gathers what the shell scripts are made from, while option_names gives
 * parse_command_line the options whose values it must step over. Both rest on what was declared,
 * not on the values parsed, so option_names can be called before the parse.
 */
#include "completion.h"

namespace servo_bus {

namespace {

using Words = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> words_for(const Words &words, const std::string &name) {
  const auto found = words.find(name);
  return found == words.end() ? std::vector<std::string>{} : found->second;
}

std::vector<CompletedOption> options_of(const CLI::App &app, const Words &words) {
  std::vector<CompletedOption> options;
  for (const CLI::Option *option : app.get_options()) {
    if (option->get_positional()) continue;
    CompletedOption completed{.names = {},
                              .description = option->get_description(),
                              .value = "",
                              .words = {},
                              .ports = false};
    for (const std::string &name : option->get_snames()) completed.names.push_back("-" + name);
    for (const std::string &name : option->get_lnames()) completed.names.push_back("--" + name);
    // A flag expects no value, so its value and words stay empty. names.back() is the last long
    // name, since the long ones are added after the short ones: for -p,--port it is --port.
    if (option->get_expected_min() > 0) {
      // "MS:UINT in [0 - 1000]": the name the help gives it, without its check.
      const std::string type = option->get_type_name();
      completed.value = type.substr(0, type.find(':'));
      completed.words = words_for(words, completed.names.back());
      completed.ports = completed.names.back() == "--port";
    }
    options.push_back(std::move(completed));
  }
  return options;
}

}  // namespace

std::vector<std::string> option_names(const CLI::App &app, bool only_with_values) {
  std::vector<std::string> names;
  for (const CLI::Option *option : app.get_options()) {
    if (option->get_positional() || (only_with_values && option->get_expected_min() == 0)) continue;
    for (const std::string &name : option->get_snames()) names.push_back("-" + name);
    for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

CompletionModel completion_model(const CLI::App &app, const Words &words) {
  CompletionModel model{.options = options_of(app, words), .commands = {}};
  // The empty filter makes CLI11 return each declared command; called without an argument,
  // get_subcommands gives only those found on the command line.
  for (const CLI::App *command : app.get_subcommands({})) {
    CompletedCommand completed{.name = command->get_name(),
                               .description = command->get_description(),
                               .options = options_of(*command, words),
                               .arguments = {}};
    for (const CLI::Option *option : command->get_options()) {
      if (!option->get_positional()) continue;
      const std::string name = option->get_name(true);
      // An argument repeats where it is bound to a vector, as REG of read is; REG of write is a
      // single string and does not.
      completed.arguments.push_back({.name = name,
                                     .description = option->get_description(),
                                     .repeats = option->get_items_expected_max() > 1,
                                     .words = words_for(words, name),
                                     .files = name == "FILE"});
    }
    model.commands.push_back(std::move(completed));
  }
  return model;
}

}  // namespace servo_bus
