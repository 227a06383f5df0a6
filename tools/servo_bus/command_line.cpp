#include "command_line.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "baud_rates.h"
#include "completion.h"
#include "ids.h"
#include "kaveno_x32.h"
#include "nearest_names.h"
#include "open_failure.h"
#include "project_version.h"
#include "terminal.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

const std::vector<std::string> kTorqueStates = {"on", "off"};
const std::vector<std::string> kShells = {"bash"};

constexpr const char *kWatchedByDefault[] = {"present_position",    "present_speed",
                                             "present_load",        "present_voltage",
                                             "present_temperature", "moving"};

constexpr unsigned kMaxExtraMs = 1000;
constexpr unsigned kMaxRounds = 1000000;
constexpr const char *kPortVariable = "SERVO_BUS_PORT";
constexpr const char *kBaudVariable = "SERVO_BUS_BAUD";

[[noreturn]] void refuse(const std::string &problem) { throw CLI::ValidationError(problem); }

const char *variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::vector<std::string> scan_rate_words() {
  std::vector<std::string> words{"all"};
  for (const std::uint32_t rate : sr::kScanRates) words.push_back(std::to_string(rate));
  return words;
}

// The first word that is neither an option nor an option's value: the command, when it is
// one. `valued` are the options that take a value.
std::string first_word(int argc, const char *const *argv, const std::vector<std::string> &valued) {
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

  Connection connection;
  if (const char *port = variable(kPortVariable)) {
    connection.port = port;
    connection.port_source = PortSource::kEnvironment;
  }
  const char *baud_variable = variable(kBaudVariable);
  std::string baud_text = baud_variable != nullptr ? baud_variable : std::to_string(kDefaultBaud);
  bool json = false, csv = false;
  std::vector<CLI::Option *> port_options, baud_options;
  const auto add_common = [&](CLI::App *command, bool with_baud) {
    port_options.push_back(
        command
            ->add_option("-p,--port", connection.port,
                         fmt::format("port name as the panel takes it: {}", kPortNameExamples))
            ->type_name("NAME")
            ->capture_default_str());
    if (with_baud) {
      baud_options.push_back(command->add_option("-b,--baud", baud_text, "baud rate of the line")
                                 ->type_name("RATE")
                                 ->capture_default_str());
    }
    command
        ->add_option("--extra-time", connection.extra_ms,
                     "milliseconds added to every answer's time-out (slow adapters, busy "
                     "machines)")
        ->type_name("MS")
        ->capture_default_str()
        ->check(CLI::Range(0u, kMaxExtraMs));
    command->add_flag("-j,--json", json, "one JSON document on standard output instead of tables");
  };
  const auto add_csv = [&](CLI::App *command) {
    command->add_flag("--csv", csv, "comma-separated values with a header row instead of tables");
  };
  add_common(&app, true);

  // The arguments as text, checked and converted once the command's are all in.
  std::string id_text, value_text, other_text, ids_text = fmt::format("0-{}", sr::kMaxId), shell;
  std::vector<std::string> rate_texts, reg_texts;
  unsigned rounds = 0;
  bool yes = false;
  std::optional<Request> request;
  // The line's rate, from an option or the environment.
  const auto line_rate = [&]() -> std::uint32_t {
    const bool given = std::any_of(baud_options.begin(), baud_options.end(),
                                   [](const CLI::Option *option) { return option->count() > 0; });
    if (given || baud_variable == nullptr) return rate_argument(baud_text);
    try {
      return rate_argument(baud_text);
    } catch (const CLI::ValidationError &error) {
      refuse(fmt::format("{}: {}", kBaudVariable, error.what()));
    }
  };

  const auto command = [&](const char *name, const char *description, bool with_baud,
                           std::function<Request()> make) {
    CLI::App *sub = app.add_subcommand(name, description);
    add_common(sub, with_baud);
    sub->callback([&, make] {
      request = make();
      if (!std::holds_alternative<Scan>(*request)) connection.baud = line_rate();
    });
    return sub;
  };
  // Positionals: their names say what they take.
  const auto positional = [](CLI::App *sub, const char *name, auto &variable,
                             const std::string &description) {
    return sub->add_option(name, variable, description)->type_name("");
  };
  const std::string id_range = fmt::format("servo id 0-{}", sr::kMaxId);
  const std::string id_or_all =
      fmt::format("servo id 0-{}, or {} for every servo (no answer)", sr::kMaxId, KV_BROADCAST_ID);
  const std::string ids_help = fmt::format("servo ids 0-{}, such as 1, 1-5 or 1,3,7", sr::kMaxId);

  CLI::App *scan = command(
      "scan", "ping every id at each baud rate and list the servos found", false, [&]() -> Request {
        Scan scan_request{
            rate_texts.empty() ? std::vector{line_rate()} : rates_argument(rate_texts),
            ids_argument(ids_text)};
        connection.baud = scan_request.rates.front();
        return scan_request;
      });
  scan->add_option("-b,--baud", rate_texts,
                   fmt::format("baud rates to scan, or all: {} (default {})",
                               fmt::join(sr::kScanRates, ", "), kDefaultBaud))
      ->type_name("RATE,...|all")
      ->delimiter(',');
  scan->add_option("--ids", ids_text, "ids to ping, such as 1-5 or 1,3,7-9")
      ->type_name("LIST")
      ->capture_default_str();

  CLI::App *ping = command("ping", "ping servos: model number, firmware version, error bits", true,
                           [&]() -> Request { return Ping{ids_argument(id_text)}; });
  positional(ping, "IDS", id_text, ids_help)->required();

  CLI::App *read = command("read", "read registers of servos", true, [&]() -> Request {
    return read_argument(ids_argument(id_text), reg_texts);
  });
  positional(read, "IDS", id_text, ids_help)->required();
  positional(read, "REG", reg_texts,
             fmt::format("registers by name (goal_position, ...; servo-bus registers lists "
                         "them) or address 0-{}; or one register and a byte COUNT",
                         sr::kTableSize - 1))
      ->required();
  add_csv(read);

  CLI::App *write = command(
      "write", "write one register of one servo, or of all (ID 254)", true, [&]() -> Request {
        return write_argument(id_argument(id_text, true), other_text, value_text);
      });
  positional(write, "ID", id_text, id_or_all)->required();
  positional(write, "REG", other_text, "register name or address")->required();
  positional(write, "VALUE", value_text, "value in the register's range (decimal or 0x...)")
      ->required();

  CLI::App *dump = command("dump", "the whole control table of servos", true,
                           [&]() -> Request { return Dump{ids_argument(id_text)}; });
  positional(dump, "IDS", id_text, ids_help)->required();
  add_csv(dump);

  CLI::App *watch =
      command("watch", "a live table of registers, ten rounds a second, until q or Ctrl-C", true,
              [&]() -> Request {
                Watch watch_request{ids_argument(id_text), {}, std::nullopt};
                std::vector<std::string> names(reg_texts);
                if (names.empty())
                  names.assign(std::begin(kWatchedByDefault), std::end(kWatchedByDefault));
                for (const std::string &name : names) {
                  watch_request.registers.push_back(&register_argument(name));
                }
                if (rounds > 0) watch_request.rounds = rounds;
                return watch_request;
              });
  positional(watch, "IDS", id_text, ids_help)->required();
  positional(watch, "REG", reg_texts,
             fmt::format("registers to show (default: {})", fmt::join(kWatchedByDefault, ", ")));
  watch->add_option("--count", rounds, "print this many rounds, then exit")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxRounds));
  add_csv(watch);

  CLI::App *set_id = command(
      "set-id", "give a servo a new id (refused when the new one answers)", true, [&]() -> Request {
        const SetId change{id_argument(id_text, false), id_argument(other_text, false)};
        if (change.old_id == change.new_id) refuse("NEW is OLD");
        return change;
      });
  positional(set_id, "OLD", id_text, fmt::format("the servo's id now, 0-{}", sr::kMaxId))
      ->required();
  positional(set_id, "NEW", other_text, fmt::format("its new id, 0-{}", sr::kMaxId))->required();

  CLI::App *set_baud = command("set-baud", "set a servo's baud rate and find it again at that rate",
                               true, [&]() -> Request {
                                 const std::uint8_t id = id_argument(id_text, false);
                                 const std::uint32_t rate = rate_argument(other_text);
                                 return SetBaud{id, rate, *sr::baud_register_value(rate)};
                               });
  positional(set_baud, "ID", id_text, id_range)->required();
  positional(set_baud, "RATE", other_text, "new baud rate, such as 1000000, 57600 or 9600")
      ->required();

  CLI::App *torque = command("torque", "switch a servo's torque on or off", true, [&]() -> Request {
    return Write{id_argument(id_text, true), sr::register_at(sr::kTorqueEnable),
                 static_cast<std::uint16_t>(value_text == "on" ? 1 : 0)};
  });
  positional(torque, "ID", id_text, id_or_all)->required();
  positional(torque, "STATE", value_text, "on or off")
      ->required()
      ->check(CLI::IsMember(kTorqueStates));

  CLI::App *reset = command(
      "reset", "factory reset of a servo (asks first on a terminal)", true, [&]() -> Request {
        const std::uint8_t id = id_argument(id_text, true);
        if (!yes && !stdin_is_terminal()) {
          refuse("reset asks first, on a terminal; give --yes to reset without asking");
        }
        return Reset{id, yes};
      });
  positional(reset, "ID", id_text, id_or_all)->required();
  reset->add_flag("--yes", yes, "reset without asking");

  CLI::App *registers =
      command("registers", "the control table: address, size, access, range, unit and what each is",
              false, [&]() -> Request { return ListRegisters{}; });
  add_csv(registers);

  CLI::App *completion =
      command("completion", "print the completion script for a shell", false, [&]() -> Request {
        if (json || csv) refuse("completion prints a script: no --json or --csv");
        return Completion{};
      });
  positional(completion, "SHELL", shell, "bash")->required()->check(CLI::IsMember(kShells));

  std::vector<std::string> commands;
  for (const CLI::App *sub : app.get_subcommands({})) commands.push_back(sub->get_name());
  try {
    const std::string word = first_word(argc, argv, option_names(app, true));
    if (!word.empty() && std::find(commands.begin(), commands.end(), word) == commands.end()) {
      throw CLI::ValidationError(
          fmt::format("unknown command '{}'{}", word, did_you_mean(word, commands)));
    }
    app.parse(argc, argv);
    if (connection.port.empty()) refuse("--port: the port name is empty");
    if (json && csv) refuse("--json and --csv: give one of them");
  } catch (const CLI::ParseError &error) {
    const int code = app.exit(error, std::cout, std::cerr);
    return {std::nullopt, code == 0 ? Exit::kDone : Exit::kUsage};
  }
  if (std::any_of(port_options.begin(), port_options.end(),
                  [](const CLI::Option *option) { return option->count() > 0; })) {
    connection.port_source = PortSource::kOption;
  }
  connection.output = json ? Output::kJson : csv ? Output::kCsv : Output::kText;
  if (auto *script = std::get_if<Completion>(&*request)) {
    script->script = bash_completion(app, {{"REG", register_names()},
                                           {"STATE", kTorqueStates},
                                           {"SHELL", kShells},
                                           {"--baud", scan_rate_words()}});
  }
  return {Invocation{connection, std::move(*request)}, Exit::kDone};
}

}  // namespace servo_bus
