/*
 * Writes the zsh script as calls of _arguments: an outer one for the program's options and the
 * command name, and one in a case branch for each command. Options and positional arguments become
 * quoted specs, built from the inside out: action, then brackets, then quotes. The same builder
 * serves both levels; only a command's branch drops the last line continuation, because in the
 * outer call two more specs follow.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "completion.h"

namespace servo_bus {

namespace {

// `text` inside single quotes.
std::string single_quoted(const std::string &text) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes them, adds \' and opens them
  // again: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A description inside an _arguments word's brackets, which end at an unescaped ].
std::string bracketed(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string action(const std::vector<std::string> &words, bool files, bool ports) {
  if (ports) return "_servo_bus_ports";
  if (files) return "_files";
  // A single space tells _arguments that a value is due but that there is nothing to offer for it.
  if (words.empty()) return " ";
  return fmt::format("({})", fmt::join(words, " "));
}

// One option as _arguments takes it: '(-p --port)'{-p,--port}'[the port]:NAME:action'.
std::string option_word(const CompletedOption &option) {
  // The list in parentheses keeps -p from being offered once --port is typed, and the other way
  // round. A single name needs neither list nor braces.
  std::string names =
      option.names.size() == 1
          ? option.names.front()
          : fmt::format("({})'{{{}}}'", fmt::join(option.names, " "), fmt::join(option.names, ","));
  std::string rest = "[" + bracketed(option.description) + "]";
  if (!option.value.empty()) {
    rest += ":" + option.value + ":" + action(option.words, false, option.ports);
  }
  // The names stay outside the quotes, for the shell to expand the braces.
  if (option.names.size() == 1) return single_quoted(names + rest);
  // names already ends with the quote that opens the rest, so the opening quote of the quoted rest
  // is cut off.
  return "'" + names + single_quoted(rest).substr(1);
}

// The arguments of an _arguments call, one a line, each line continued.
std::string arguments_of(const std::vector<CompletedOption> &options,
                         const std::vector<CompletedArgument> &arguments, const char *indent) {
  std::string lines;
  for (const CompletedOption &option : options) {
    lines += fmt::format("{}{} \\\n", indent, option_word(option));
  }
  int place = 0;
  for (const CompletedArgument &argument : arguments) {
    ++place;
    // A second argument REG with words a and b gives '2:REG:(a b)'; a repeating one gets * for its
    // number.
    const std::string where = argument.repeats ? "*" : std::to_string(place);
    lines += fmt::format("{}{} \\\n", indent,
                         single_quoted(fmt::format("{}:{}:{}", where, argument.name,
                                                   action(argument.words, argument.files, false))));
  }
  return lines;
}

std::string command_branch(const CompletedCommand &command) {
  std::string lines = arguments_of(command.options, command.arguments, "            ");
  // The three characters are the space, the backslash and the newline that end each line, so at
  // least one option or argument must have been written.
  lines.erase(lines.size() - 3);  // the last line is not continued
  return fmt::format("        {})\n          _arguments \\\n{}\n          ;;\n", command.name,
                     lines);
}

}  // namespace

std::string zsh_completion(const CompletionModel &model) {
  std::string commands, branches;
  for (const CompletedCommand &command : model.commands) {
    commands += "    " + single_quoted(command.name + ":" + command.description) + "\n";
    branches += command_branch(command);
  }
  // The program's name is kept before _arguments runs, since the *:: spec narrows words to what
  // follows; _servo_bus_ports sees that local through zsh's dynamic scope. The closing test tells
  // a script autoloaded as _servo-bus, which must complete at once, from a sourced one, which only
  // registers.
  return fmt::format(R"script(#compdef servo-bus
# zsh completion for servo-bus, made by: servo-bus completion zsh

# The port names that servo-bus ports gives, and files.
_servo_bus_ports() {{
  local -a names
  names=(${{(f)"$(${{_servo_bus_program:-servo-bus}} ports --names 2>/dev/null)"}})
  _alternative 'names:port name:compadd -a names' 'files:file:_files'
}}

_servo_bus() {{
  local _servo_bus_program=$words[1]
  local curcontext=$curcontext state line
  local -a commands
  commands=(
{commands}  )
  _arguments -C \
{options}    '1:command:->command' \
    '*::argument:->argument' && return
  case $state in
    command)
      _describe -t commands command commands
      ;;
    argument)
      case $line[1] in
{branches}      esac
      ;;
  esac
}}

if [[ $funcstack[1] == _servo-bus ]]; then
  _servo_bus "$@"
else
  compdef _servo_bus servo-bus
fi
)script",
                     fmt::arg("commands", commands),
                     fmt::arg("options", arguments_of(model.options, {}, "    ")),
                     fmt::arg("branches", branches));
}

}  // namespace servo_bus
