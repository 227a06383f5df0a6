/*
 * Declares the arguments of each command and turns them into a typed request. The work has two
 * stages: a declare function binds variables to the CLI11 command, and the function it returns
 * reads them after the parse, converts the texts and refuses bad ones. Variables of a command's
 * own sit behind a shared_ptr held by that returned function, so they last from one stage to the
 * next. CommonOptions is shared by reference and must outlive both. The table ties names,
 * descriptions and functions together, and completion_words offers words for the same arguments.
 */
#include "command_table.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "arguments.h"
#include "baud_rates.h"
#include "completion.h"
#include "eeprom_file.h"
#include "ids.h"
#include "kaveno_x32.h"
#include "terminal.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

// Used both by the check of torque's STATE and by the completion, so what is offered and what is
// accepted stay the same.
const std::vector<std::string> kTorqueStates = {"on", "off"};

constexpr const char *kWatchedByDefault[] = {"present_position",    "present_speed",
                                             "present_load",        "present_voltage",
                                             "present_temperature", "moving"};

constexpr unsigned kMaxRounds = 1000000;
constexpr unsigned kDefaultIntervalMs = 100;
constexpr unsigned kMinIntervalMs = 10;
constexpr unsigned kMaxIntervalMs = 3600000;  // an hour
constexpr double kMaxDurationSeconds = 1e7;   // four months

// A positional argument: its name says what it takes.
CLI::Option *positional(CLI::App &command, const char *name, auto &variable,
                        const std::string &description) {
  // CLI11 takes a name without dashes as a positional. The empty type name keeps its own label,
  // such as TEXT, out of the help.
  return command.add_option(name, variable, description)->type_name("");
}

std::string id_help() { return fmt::format("servo id 0-{}", sr::kMaxId); }

std::string id_or_all_help() {
  return fmt::format("servo id 0-{}, or {} for every servo (no answer)", sr::kMaxId,
                     KV_BROADCAST_ID);
}

// IDS, the servos a command asks, into `ids`.
void add_ids(CLI::App &command, std::string &ids) {
  positional(command, "IDS", ids,
             fmt::format("servo ids 0-{}, such as 1, 1-5 or 1,3,7", sr::kMaxId))
      ->required();
}

// Each command below declares its own arguments on `command` and returns how its request is
// made from them. Their texts live as long as the request may be made.

MakeRequest scan_command(CLI::App &command, CommonOptions &common) {
  // ids starts as the whole range, so a scan without --ids covers every id. capture_default_str
  // copies that start value into the help, so it must be set before the option is declared.
  struct Arguments {
    std::vector<std::string> rates;
    std::string ids = fmt::format("0-{}", sr::kMaxId);
  };
  // CLI11 keeps references to these fields and writes them during the parse, after this function
  // has returned. The copy of the pointer in the returned lambda keeps them alive until then.
  const auto arguments = std::make_shared<Arguments>();
  command
      .add_option(
          "-b,--baud", arguments->rates,
          fmt::format("baud rates to scan; all: {}; every: the {} rates register 4 "
                      "holds, from the fastest (default {})",
                      fmt::join(sr::kScanRates, ", "), sr::distinct_rates().size(),
                      common.default_rate()))
      ->type_name("RATE,...|all|every")
      ->delimiter(',');
  command.add_option("--ids", arguments->ids, "ids to ping, such as 1-5 or 1,3,7-9")
      ->type_name("LIST")
      ->capture_default_str();
  // Empty rates mean that scan got no --baud of its own. The line's rate is then used, and it is
  // read here and not at declaration because a --baud before the command may have changed it.
  return [arguments, &common]() -> Request {
    return Scan{.rates = arguments->rates.empty() ? std::vector{common.line_rate()}
                                                  : rates_argument(arguments->rates),
                .ids = ids_argument(arguments->ids)};
  };
}

MakeRequest ping_command(CLI::App &command, CommonOptions &) {
  const auto ids = std::make_shared<std::string>();
  add_ids(command, *ids);
  return [ids]() -> Request { return Ping{.ids = ids_argument(*ids)}; };
}

MakeRequest read_command(CLI::App &command, CommonOptions &common) {
  struct Arguments {
    std::string ids;
    std::vector<std::string> registers;
  };
  const auto arguments = std::make_shared<Arguments>();
  add_ids(command, arguments->ids);
  positional(command, "REG", arguments->registers,
             fmt::format("registers by name (goal_position, ...; servo-bus registers lists "
                         "them) or address 0-{}; or one register and a byte COUNT",
                         sr::kTableSize - 1))
      ->required();
  common.add_csv(command);
  // Whether a second word is a register or a byte COUNT is left to read_argument, which gets all
  // the words as typed. The ids are converted before it runs, so a bad id is refused first.
  return [arguments]() -> Request {
    return read_argument(ids_argument(arguments->ids), arguments->registers);
  };
}

MakeRequest write_command(CLI::App &command, CommonOptions &common) {
  struct Arguments {
    std::string id, reg, value;
    bool yes = false;
  };
  const auto arguments = std::make_shared<Arguments>();
  positional(command, "ID", arguments->id, id_or_all_help())->required();
  positional(command, "REG", arguments->reg, "register name or address")->required();
  positional(command, "VALUE", arguments->value, "value in the register's range (decimal or 0x...)")
      ->required();
  command.add_flag("--yes", arguments->yes, "lock the EEPROM (lock 1) without asking");
  return [arguments, &common]() -> Request {
    // The true lets id 254, every servo, through; set-id, set-baud, save and restore pass false,
    // as they work on a single servo.
    Write write =
        write_argument(id_argument(arguments->id, true), arguments->reg, arguments->value);
    write.rates = common.line_rates(write.id == KV_BROADCAST_ID);
    write.confirmed = arguments->yes;
    // Without a terminal nobody can answer the question, so a lock without --yes is refused here,
    // before anything is sent. On a terminal the request goes on with confirmed false. Writes that
    // do not lock the EEPROM pass either way.
    if (locks_eeprom(write) && !write.confirmed && !stdin_is_terminal()) {
      refuse(
          "lock = 1 asks first, on a terminal; give --yes to lock without asking (only a "
          "power cycle unlocks it)");
    }
    return write;
  };
}

MakeRequest dump_command(CLI::App &command, CommonOptions &common) {
  const auto ids = std::make_shared<std::string>();
  add_ids(command, *ids);
  common.add_csv(command);
  return [ids]() -> Request { return Dump{.ids = ids_argument(*ids)}; };
}

MakeRequest watch_command(CLI::App &command, CommonOptions &common) {
  struct Arguments {
    std::string ids;
    std::vector<std::string> registers;
    // 0 stands for no --count. The range check starts at 1, so a user cannot give 0 and have it
    // taken for no limit.
    unsigned rounds = 0;
    unsigned interval_ms = kDefaultIntervalMs;
    // Optional, so that --duration 0 differs from no --duration and is refused.
    std::optional<double> seconds;
  };
  const auto arguments = std::make_shared<Arguments>();
  add_ids(command, arguments->ids);
  positional(command, "REG", arguments->registers,
             fmt::format("registers to show (default: {})", fmt::join(kWatchedByDefault, ", ")));
  command.add_option("--interval", arguments->interval_ms, "milliseconds from round to round")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(kMinIntervalMs, kMaxIntervalMs));
  command.add_option("--count", arguments->rounds, "print this many rounds, then exit")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxRounds));
  command
      .add_option("--duration", arguments->seconds,
                  "start rounds for this many seconds (such as 1.5), then exit")
      ->type_name("SECONDS");
  common.add_csv(command);
  return [arguments]() -> Request {
    Watch watch{.ids = ids_argument(arguments->ids),
                .registers = {},
                .rounds = std::nullopt,
                .interval = std::chrono::milliseconds(arguments->interval_ms),
                .duration = std::nullopt};
    std::vector<std::string> names(arguments->registers);
    if (names.empty()) names.assign(std::begin(kWatchedByDefault), std::end(kWatchedByDefault));
    // Pointers are kept, so register_argument has to return references that outlive the request.
    // The order and any repeats stay as typed.
    for (const std::string &name : names) watch.registers.push_back(&register_argument(name));
    if (arguments->rounds > 0) watch.rounds = arguments->rounds;
    if (const auto seconds = arguments->seconds) {
      // Written as a negated pair so that NaN, for which both comparisons are false, is refused
      // too. -1 fails the first half and 2e7 the second; 1.5 passes both.
      if (!(*seconds > 0 && *seconds <= kMaxDurationSeconds)) {
        refuse(fmt::format("--duration: {} is not a number of seconds above 0 (such as 1.5)",
                           *seconds));
      }
      watch.duration = std::chrono::duration<double>(*seconds);
    }
    return watch;
  };
}

MakeRequest set_id_command(CLI::App &command, CommonOptions &) {
  struct Arguments {
    std::string old_id, new_id;
  };
  const auto arguments = std::make_shared<Arguments>();
  positional(command, "OLD", arguments->old_id, fmt::format("the servo's id now, 0-{}", sr::kMaxId))
      ->required();
  positional(command, "NEW", arguments->new_id, fmt::format("its new id, 0-{}", sr::kMaxId))
      ->required();
  return [arguments]() -> Request {
    const SetId change{.old_id = id_argument(arguments->old_id, false),
                       .new_id = id_argument(arguments->new_id, false)};
    if (change.old_id == change.new_id) {
      refuse(fmt::format("servo {} has id {} already: give it another NEW id", change.old_id,
                         change.new_id));
    }
    return change;
  };
}

MakeRequest set_baud_command(CLI::App &command, CommonOptions &) {
  struct Arguments {
    std::string id, rate;
  };
  const auto arguments = std::make_shared<Arguments>();
  positional(command, "ID", arguments->id, id_help())->required();
  positional(command, "RATE", arguments->rate, "new baud rate, such as 1000000, 57600 or 9600")
      ->required();
  return [arguments]() -> Request {
    // The id is converted first, in a statement of its own, so when both arguments are bad the
    // refusal is about the id.
    const std::uint8_t id = id_argument(arguments->id, false);
    const std::uint32_t rate = rate_argument(arguments->rate);
    // The dereference needs a rate that has a register value: rate_argument must have refused any
    // other by this point.
    return SetBaud{.id = id, .rate = rate, .register_value = *sr::baud_register_value(rate)};
  };
}

MakeRequest torque_command(CLI::App &command, CommonOptions &common) {
  struct Arguments {
    std::string id, state;
  };
  const auto arguments = std::make_shared<Arguments>();
  positional(command, "ID", arguments->id, id_or_all_help())->required();
  positional(command, "STATE", arguments->state, "on or off")
      ->required()
      ->check(CLI::IsMember(kTorqueStates));
  return [arguments, &common]() -> Request {
    const std::uint8_t id = id_argument(arguments->id, true);
    // Torque is a plain register write and is run as one: "on" writes 1 to the torque enable
    // register. Anything else writes 0, which can only be "off", since IsMember lets no third word
    // in.
    return Write{.id = id,
                 .reg = sr::register_at(sr::kTorqueEnable),
                 .value = static_cast<std::uint16_t>(arguments->state == "on" ? 1 : 0),
                 .rates = common.line_rates(id == KV_BROADCAST_ID)};
  };
}

MakeRequest reset_command(CLI::App &command, CommonOptions &common) {
  struct Arguments {
    std::string id;
    bool yes = false;
  };
  const auto arguments = std::make_shared<Arguments>();
  positional(command, "ID", arguments->id, id_or_all_help())->required();
  command.add_flag("--yes", arguments->yes, "reset without asking");
  return [arguments, &common]() -> Request {
    const std::uint8_t id = id_argument(arguments->id, true);
    // Where write needs --yes only for the EEPROM lock, reset needs it for any id when standard
    // input is not a terminal, as in a script or behind a pipe.
    if (!arguments->yes && !stdin_is_terminal()) {
      refuse("reset asks first, on a terminal; give --yes to reset without asking");
    }
    return Reset{
        .id = id, .confirmed = arguments->yes, .rates = common.line_rates(id == KV_BROADCAST_ID)};
  };
}

// The text of `path`, or of standard input for "-"; refused in words where it cannot be read,
// or is longer than a file of save could be (/dev/zero, a wrong file).
std::string text_of(const std::string &path) {
  constexpr std::size_t kLongest = 64 * 1024;
  std::FILE *file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) refuse(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
  // One byte more than the limit is asked for: 65536 bytes read is a text that still fits, while
  // 65537 shows that it is too long, without reading the rest of it.
  std::string text(kLongest + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  // errno is kept before fclose, which may change it, and the file is closed before refuse throws,
  // so that the handle does not leak. Standard input is left open, as this function did not open
  // it.
  const int error = std::ferror(file) != 0 ? errno : 0;
  if (file != stdin) std::fclose(file);
  if (error != 0) refuse(fmt::format("cannot read {}: {}", path, std::strerror(error)));
  if (text.size() > kLongest) {
    refuse(fmt::format("{} is longer than a file of save can be ({} KiB)", path, kLongest / 1024));
  }
  return text;
}

MakeRequest save_command(CLI::App &command, CommonOptions &) {
  struct Arguments {
    std::string id, file;
  };
  const auto arguments = std::make_shared<Arguments>();
  positional(command, "ID", arguments->id, id_help())->required();
  positional(command, "FILE", arguments->file, "the JSON file to write, or - for standard output")
      ->required();
  return [arguments]() -> Request {
    // Only the id is checked here; FILE goes into the request as typed, "-" included.
    return Save{.id = id_argument(arguments->id, false), .file = arguments->file};
  };
}

MakeRequest restore_command(CLI::App &command, CommonOptions &) {
  struct Arguments {
    std::string id, file;
  };
  const auto arguments = std::make_shared<Arguments>();
  positional(command, "ID", arguments->id, id_help())->required();
  positional(command, "FILE", arguments->file, "a file that save wrote, or - for standard input")
      ->required();
  return [arguments]() -> Request {
    const std::uint8_t id = id_argument(arguments->id, false);
    // The file is read and turned into writes while the command line is still being parsed, so one
    // that is refused ends the command before anything is sent.
    EepromFile file = eeprom_file(id, arguments->file, text_of(arguments->file));
    return Restore{
        .id = id, .file = arguments->file, .model = file.model, .writes = std::move(file.writes)};
  };
}

MakeRequest registers_command(CLI::App &command, CommonOptions &common) {
  common.add_csv(command);
  return []() -> Request { return ListRegisters{}; };
}

MakeRequest ports_command(CLI::App &command, CommonOptions &common) {
  const auto names_only = std::make_shared<bool>(false);
  command.add_flag("--names", *names_only, "only the names that reach them, one a line");
  common.add_csv(command);
  return [names_only, &common]() -> Request {
    // CommonOptions::check knows nothing of --names, so the clash is looked for here. json() and
    // csv() are asked after the parse, when they hold what was given before or after the command.
    if (*names_only && (common.json() || common.csv())) {
      refuse("--names prints the names one a line: no --json or --csv");
    }
    return Ports{.names_only = *names_only};
  };
}

// The script itself is made once the whole command line is declared.
MakeRequest completion_command(CLI::App &command, CommonOptions &common) {
  const auto shell = std::make_shared<std::string>();
  positional(command, "SHELL", *shell, "bash, zsh or fish")
      ->required()
      ->check(CLI::IsMember(kCompletionShells));
  return [shell, &common]() -> Request {
    if (common.json() || common.csv()) refuse("completion prints a script: no --json or --csv");
    return Completion{.shell = *shell, .script = ""};
  };
}

// The rates spelled out are those that "all" stands for; the longer list behind "every" is offered
// only as that word.
std::vector<std::string> scan_rate_words() {
  std::vector<std::string> words{"all", "every"};
  for (const std::uint32_t rate : sr::kScanRates) words.push_back(std::to_string(rate));
  return words;
}

// A row's BaudOption must suit its function. scan has kNone because it declares its own --baud,
// and CLI11 throws when one command gets the same option name twice. write, torque and reset have
// kBroadcasts because they ask line_rates for several rates when the id is 254.
const CommandRow kCommands[] = {
    {"scan", "ping every id at each baud rate and list the servos found", BaudOption::kNone,
     scan_command},
    {"ping", "ping servos: model number, firmware version, error bits", BaudOption::kLine,
     ping_command},
    {"read", "read registers of servos", BaudOption::kLine, read_command},
    {"write", "write one register of one servo, or of all (ID 254)", BaudOption::kBroadcasts,
     write_command},
    {"dump", "the whole control table of servos", BaudOption::kLine, dump_command},
    {"watch", "a live table of registers, a round every 100 ms (--interval), until q or Ctrl-C",
     BaudOption::kLine, watch_command},
    {"set-id", "give a servo a new id (refused when the new one answers)", BaudOption::kLine,
     set_id_command},
    {"set-baud", "set a servo's baud rate and find it again at that rate", BaudOption::kLine,
     set_baud_command},
    {"torque", "switch a servo's torque on or off", BaudOption::kBroadcasts, torque_command},
    {"reset", "factory reset of a servo (asks first on a terminal)", BaudOption::kBroadcasts,
     reset_command},
    {"save", "a servo's EEPROM registers into a JSON file", BaudOption::kLine, save_command},
    {"restore", "write a servo's EEPROM registers from a file that save wrote, as write does",
     BaudOption::kLine, restore_command},
    {"registers", "the control table: address, size, access, range, unit and what each is",
     BaudOption::kNone, registers_command},
    {"ports", "the serial ports of this machine, who holds them and the names that reach them",
     BaudOption::kNone, ports_command},
    {"completion", "print the completion script for a shell", BaudOption::kNone,
     completion_command},
};

}  // namespace

std::span<const CommandRow> command_rows() { return kCommands; }

// The keys must match the names given to positional, or an option's last long name, because the
// completion looks words up by those. A name without an entry, such as ID, is offered no words.
std::map<std::string, std::vector<std::string>> completion_words() {
  return {{"REG", register_names()},
          {"STATE", kTorqueStates},
          {"SHELL", kCompletionShells},
          {"--baud", scan_rate_words()}};
}

}  // namespace servo_bus
