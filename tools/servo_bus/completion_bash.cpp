/*
 * Fills the gaps of a fixed bash script from the completion model. The names that take a value are
 * gathered first, since the script must skip those values to tell the command from its arguments.
 * Each command becomes a case branch that sets options, words or files, and the script's end
 * offers one of the three by what is typed so far. Names and words are fixed when the script is
 * written; port names and files are looked up at each completion.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "completion.h"

namespace servo_bus {

namespace {

// The result goes unescaped into double quotes and compgen -W splits it at blanks, so a word may
// hold no space, quote or $.
std::string joined(const std::vector<std::string> &words) {
  return fmt::format("{}", fmt::join(words, " "));
}

std::vector<std::string> names_of(const std::vector<CompletedOption> &options, bool valued) {
  std::vector<std::string> names;
  for (const CompletedOption &option : options) {
    if (valued && option.value.empty()) continue;
    names.insert(names.end(), option.names.begin(), option.names.end());
  }
  return names;
}

void add_new(std::vector<std::string> &to, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    if (std::find(to.begin(), to.end(), name) == to.end()) to.push_back(name);
  }
}

// The case branch of one command: its options, and what its positional arguments take by
// their place (a list takes every place from its own on).
std::string command_branch(const CompletedCommand &command) {
  std::string branch = fmt::format("    {})\n      options=\"{}\"\n", command.name,
                                   joined(names_of(command.options, false)));
  int place = 0;
  for (const CompletedArgument &argument : command.arguments) {
    // Counted even for an argument that offers nothing, so that those after it keep their place. A
    // repeating second argument gives ((place >= 2)), a single one ((place == 2)).
    ++place;
    const char *test = argument.repeats ? ">=" : "==";
    if (argument.files) {
      branch += fmt::format("      ((place {} {})) && files=1\n", test, place);
    } else if (!argument.words.empty()) {
      branch += fmt::format("      ((place {} {})) && words=\"{}\"\n", test, place,
                            joined(argument.words));
    }
  }
  return branch + "      ;;\n";
}

// The case branches of the values of options that take words: "-b | --baud) words=...".
std::string option_words(const CompletionModel &model) {
  std::vector<std::string> patterns;
  std::string branches;
  const auto add = [&](const CompletedOption &option) {
    const std::string pattern = fmt::format("{}", fmt::join(option.names, " | "));
    // bash takes the first branch that matches, so an option shared by several commands gets one
    // branch, from the first that has words for it.
    if (option.words.empty() ||
        std::find(patterns.begin(), patterns.end(), pattern) != patterns.end()) {
      return;
    }
    patterns.push_back(pattern);
    branches += fmt::format("    {}) words=\"{}\" ;;\n", pattern, joined(option.words));
  };
  for (const CompletedOption &option : model.options) add(option);
  for (const CompletedCommand &command : model.commands) {
    for (const CompletedOption &option : command.options) add(option);
  }
  return branches;
}

}  // namespace

std::string bash_completion(const CompletionModel &model) {
  std::vector<std::string> commands, valued = names_of(model.options, true);
  std::string branches;
  for (const CompletedCommand &command : model.commands) {
    commands.push_back(command.name);
    branches += command_branch(command);
    // The script meets options before it knows the command, so one list serves all: a name that
    // takes a value in one command has its next word skipped in every other.
    add_new(valued, names_of(command.options, true));
  }
  // Doubled braces come out single. For servo-bus -p X read 5 and a new word, the scan skips X,
  // takes read as the command and counts 5, so place is 2. An option awaiting its value is settled
  // before the command's case.
  return fmt::format(R"script(# bash completion for servo-bus, made by: servo-bus completion bash
_servo_bus() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}
  local valued=" {valued} "
  local command="" place=1 i options="" words="" files=""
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
  elif [[ -n $files ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
  fi
}}
complete -F _servo_bus servo-bus
)script",
                     fmt::arg("valued", joined(valued)),
                     fmt::arg("option_words", option_words(model)),
                     fmt::arg("top_options", joined(names_of(model.options, false))),
                     fmt::arg("commands", joined(commands)), fmt::arg("branches", branches));
}

}  // namespace servo_bus
