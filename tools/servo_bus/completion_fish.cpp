/*
 * Writes the fish script as a flat list of complete lines, each standing alone with its own
 * condition. The program's options come first and hold everywhere, then the command names, offered
 * until one is typed, then what each command adds. File names are switched off for the whole
 * program at the top, and single lines switch them on again where they belong.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "completion.h"

namespace servo_bus {

namespace {

// `text` inside single quotes, as fish reads them.
std::string single_quoted(const std::string &text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// "complete -c servo-bus" with what an option takes: -s p -l port -d '...' -x -a '...'.
std::string option_line(const std::string &condition, const CompletedOption &option) {
  std::string line = "complete -c servo-bus" + condition;
  for (const std::string &name : option.names) {
    // fish takes names without their dashes: --port gives -l port and -p gives -s p.
    line += name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1);
  }
  line += " -d " + single_quoted(option.description);
  // -r asks for a value but, unlike -x, leaves file names allowed. The single quotes keep the
  // substitution from running when the script loads; fish runs it at each completion.
  if (option.ports) {
    // The program as typed, which may be a path.
    line += " -r -a " + single_quoted(
                            "(set -l program (commandline -opc)[1]; $program ports --names "
                            "2>/dev/null)");
  } else if (!option.words.empty()) {
    line += " -x -a " + single_quoted(fmt::format("{}", fmt::join(option.words, " ")));
  } else if (!option.value.empty()) {
    line += " -x";
  }
  return line + "\n";
}

bool same(const CompletedOption &a, const CompletedOption &b) {
  return a.names == b.names && a.description == b.description;
}

}  // namespace

std::string fish_completion(const CompletionModel &model) {
  std::vector<std::string> names;
  for (const CompletedCommand &command : model.commands) names.push_back(command.name);
  const std::string all = fmt::format("{}", fmt::join(names, " "));
  std::string lines;
  // The program's options hold after a command too; each command adds its own.
  for (const CompletedOption &option : model.options) lines += option_line("", option);
  for (const CompletedCommand &command : model.commands) {
    lines += fmt::format("complete -c servo-bus -n {} -a {} -d {}\n",
                         single_quoted("not __fish_seen_subcommand_from " + all), command.name,
                         single_quoted(command.description));
  }
  for (const CompletedCommand &command : model.commands) {
    const std::string condition =
        " -n " + single_quoted("__fish_seen_subcommand_from " + command.name);
    for (const CompletedOption &option : command.options) {
      // An option with the same names and description as one of the program's is already offered
      // by the lines above, and would be listed twice.
      const bool the_programs =
          std::any_of(model.options.begin(), model.options.end(),
                      [&](const CompletedOption &top) { return same(top, option); });
      if (!the_programs) lines += option_line(condition, option);
    }
    // No places are told to fish: the words of all of a command's arguments are offered anywhere
    // after it. -F overrides the -f that heads the script.
    for (const CompletedArgument &argument : command.arguments) {
      if (argument.files) {
        lines += "complete -c servo-bus" + condition + " -F\n";
      } else if (!argument.words.empty()) {
        lines += fmt::format("complete -c servo-bus{} -a {}\n", condition,
                             single_quoted(fmt::format("{}", fmt::join(argument.words, " "))));
      }
    }
  }
  return fmt::format(
      "# fish completion for servo-bus, made by: servo-bus completion fish\n"
      "complete -c servo-bus -f\n{}",
      lines);
}

}  // namespace servo_bus
