#include "completion.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace servo_bus {

namespace {

using Words = std::map<std::string, std::vector<std::string>>;

std::string joined(const std::vector<std::string> &words) {
  return fmt::format("{}", fmt::join(words, " "));
}

// The case branch of one command: its options, and the words of its positional arguments
// by their place (a list takes every place from its own on).
std::string command_branch(const CLI::App &command, const Words &words) {
  std::string branch = fmt::format("    {})\n      options=\"{}\"\n", command.get_name(),
                                   joined(option_names(command, false)));
  int place = 0;
  for (const CLI::Option *option : command.get_options()) {
    if (!option->get_positional()) continue;
    ++place;
    const auto found = words.find(option->get_name(true));
    if (found == words.end()) continue;
    const char *test = option->get_items_expected_max() > 1 ? ">=" : "==";
    branch +=
        fmt::format("      ((place {} {})) && words=\"{}\"\n", test, place, joined(found->second));
  }
  return branch + "      ;;\n";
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

std::string bash_completion(const CLI::App &app, const Words &words) {
  std::vector<std::string> commands, valued = option_names(app, true);
  std::string branches;
  for (const CLI::App *command : app.get_subcommands({})) {
    commands.push_back(command->get_name());
    branches += command_branch(*command, words);
    for (const std::string &name : option_names(*command, true)) {
      if (std::find(valued.begin(), valued.end(), name) == valued.end()) valued.push_back(name);
    }
  }
  std::string option_words;
  for (const auto &[name, taken] : words) {
    const CLI::Option *option = name.starts_with("-") ? app.get_option_no_throw(name) : nullptr;
    if (option == nullptr) continue;
    std::vector<std::string> names;
    for (const std::string &short_name : option->get_snames()) names.push_back("-" + short_name);
    names.push_back(name);
    option_words +=
        fmt::format("    {}) words=\"{}\" ;;\n", fmt::join(names, " | "), joined(taken));
  }
  return fmt::format(R"script(# bash completion for servo-bus, made by: servo-bus completion bash
_servo_bus() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}
  local valued=" {valued} "
  local command="" place=1 i options="" words=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ $valued == *" ${{COMP_WORDS[i]}} "* ]]; then
      ((i++))
    elif [[ ${{COMP_WORDS[i]}} != -* ]]; then
      if [[ -z $command ]]; then command=${{COMP_WORDS[i]}}; else ((place++)); fi
    fi
  done
  if [[ $valued == *" $prev "* ]]; then
    case $prev in
{option_words}    -p | --port)
      COMPREPLY=($(compgen -W "$("${{COMP_WORDS[0]}}" ports --names 2>/dev/null)" -- "$cur")
                 $(compgen -f -- "$cur"))
      return ;;
    esac
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return
  fi
  case $command in
    "")
      options="{top_options}"
      words="{commands}"
      ;;
{branches}  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
  fi
}}
complete -F _servo_bus servo-bus
)script",
                     fmt::arg("valued", joined(valued)), fmt::arg("option_words", option_words),
                     fmt::arg("top_options", joined(option_names(app, false))),
                     fmt::arg("commands", joined(commands)), fmt::arg("branches", branches));
}

}  // namespace servo_bus
