/*
 * Turns argv into an Invocation, or prints the help or a refusal and returns only an exit status.
 * Each row of the command table becomes a CLI11 subcommand whose callback makes the request and
 * settles the rate during the parse. Refusals thrown by those callbacks, by the search for an
 * unknown command and by CommonOptions::check all end in the one catch. A completion script is
 * filled in last, from the declared app.
 */
#include "command_line.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_table.h"
#include "common_options.h"
#include "completion.h"
#include "nearest_names.h"
#include "output.h"
#include "project_version.h"

namespace servo_bus {

namespace {

// The line's rate for `request`: one that goes out at several rates starts at the first.
std::uint32_t line_baud(const Request &request, const CommonOptions &common) {
  // A request with a rates member gives its first rate, so the list must not be empty: front()
  // would be undefined. Rates 1000000 and 57600 give 1000000.
  return std::visit(
      [&](const auto &command) {
        if constexpr (requires { command.rates; }) {
          return command.rates.front();
        } else {
          return common.line_rate();
        }
      },
      request);
}

// The first word that is neither an option nor an option's value: the command, when it is
// one. `valued` are the options that take a value.
std::string first_word(int argc, const char *const *argv, const std::vector<std::string> &valued) {
  // For "-p ttyUSB0 scan", -p is in `valued`, so its value is stepped over and scan is returned.
  // "--port=ttyUSB0" is one word that begins with a dash and takes no other with it.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
      ++i;
    } else if (!word.starts_with("-")) {
      return word;
    }
  }
  return "";
}

}  // namespace

CommandLine parse_command_line(int argc, const char *const *argv) {
  CLI::App app{
      "Finds the servos on a serial bus and reads and writes their registers, through the\n"
      "servo library (protocol 1.0). Exit status: 0 done, 1 a servo or bus error, 2 a bad\n"
      "command line (then nothing is sent), 128 + N after signal N (130 for Ctrl-C).",
      "servo-bus"};
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", fmt::format("servo-bus {}", project::kVersion));
  app.failure_message([](const CLI::App *, const CLI::Error &error) {
    return fmt::format("servo-bus: {}\nRun with --help for more information.\n", error.what());
  });
  app.footer(fmt::format(
      "The port and the rate default to ${} and ${} where they are set; the options win.\n"
      "See servo-bus COMMAND --help, and man servo-bus.",
      kPortVariable, kBaudVariable));

  CommonOptions common;
  common.add_to(app, BaudOption::kLine);
  std::optional<Request> request;
  std::uint32_t baud = kDefaultBaud;
  std::vector<std::string> commands;
  for (const CommandRow &row : command_rows()) {
    CLI::App *command = app.add_subcommand(row.name, row.description);
    common.add_to(*command, row.baud);
    // The command's own arguments are declared here, as the capture is made; make() runs later,
    // inside app.parse, once their values are filled in.
    command->callback([&, make = row.declare(*command, common)] {
      request = make();
      baud = line_baud(*request, common);
    });
    commands.emplace_back(row.name);
  }

  try {
    // Looked for before app.parse, so that a mistyped command is answered with the nearest names
    // and not with CLI11's own message.
    const std::string word = first_word(argc, argv, option_names(app, true));
    if (!word.empty() && std::find(commands.begin(), commands.end(), word) == commands.end()) {
      refuse(fmt::format("unknown command '{}'{}", word, did_you_mean(word, commands)));
    }
    app.parse(argc, argv);
    common.check();
  } catch (const CLI::ParseError &error) {
    // The help and the version through the checked standard output.
    std::ostringstream out;
    const int code = app.exit(error, out, std::cerr);
    print_out(out.str());
    return {std::nullopt, code == 0 ? Exit::kDone : Exit::kUsage};
  }
  // request is set by now: exactly one subcommand is required, so a parse that did not throw has
  // run a callback.
  if (auto *script = std::get_if<Completion>(&*request)) {
    const CompletionModel model = completion_model(app, completion_words());
    script->script = script->shell == "zsh"    ? zsh_completion(model)
                     : script->shell == "fish" ? fish_completion(model)
                                               : bash_completion(model);
  }
  return {Invocation{common.connection(baud), std::move(*request)}, Exit::kDone};
}

}  // namespace servo_bus
