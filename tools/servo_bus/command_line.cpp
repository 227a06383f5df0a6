#include "command_line.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "baud_rates.h"
#include "ids.h"
#include "system_ports.h"
#include "terminal.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

constexpr const char *kWatchedByDefault[] = {"present_position",    "present_speed",
                                             "present_load",        "present_voltage",
                                             "present_temperature", "moving"};

constexpr unsigned kMaxExtraMs = 1000;
constexpr unsigned kMaxRounds = 1000000;

// A bad argument: CLI11 reports it like its own refusals, with exit status 2.
[[noreturn]] void refuse(const std::string &problem) { throw CLI::ValidationError(problem); }

template <typename T>
T checked(std::optional<T> value, const std::string &problem) {
  if (!value) refuse(problem);
  return std::move(*value);
}

std::uint8_t id_argument(const std::string &text, bool broadcast) {
  std::string problem;
  auto id = parse_id(text, broadcast, problem);
  return checked(id, problem);
}

std::uint8_t address_argument(const std::string &text) {
  std::string problem;
  auto address = parse_address(text, problem);
  return checked(address, problem);
}

std::uint32_t rate_argument(const std::string &text) {
  std::string problem;
  auto rate = parse_rate(text, problem);
  return checked(rate, problem);
}

std::vector<std::uint8_t> ids_argument(const std::string &text) {
  std::string problem;
  auto ids = sr::parse_ids(text, problem);
  return checked(ids, problem);
}

// The register a write may go to, and a value in its range.
Write write_request(std::uint8_t id, const std::string &reg_text, const std::string &value_text) {
  const std::uint8_t address = address_argument(reg_text);
  const Register *reg = sr::register_at(address);
  if (reg == nullptr) {
    const Register *part = sr::register_holding(address);
    if (part == nullptr)
      refuse(fmt::format("register {} is a spare byte, in no register", address));
    refuse(fmt::format("register {} is byte {} of {}; write {} (register {})", address,
                       address - part->address + 1, part->name, part->name, part->address));
  }
  if (!reg->writable) refuse(fmt::format("{} is read only", reg->name));
  if (reg->address == sr::kId) refuse("set-id changes the id (it checks the new one first)");
  if (reg->address == sr::kBaudRate)
    refuse("set-baud changes the baud rate (and finds the servo again)");
  const auto value = parse_number(value_text);
  if (!value || *value < reg->min || *value > reg->max) {
    refuse(fmt::format("'{}' is out of range for {}: {} to {}", value_text, reg->name, reg->min,
                       reg->max));
  }
  return {id, reg, static_cast<std::uint16_t>(*value)};
}

Read read_request(std::uint8_t id, const std::string &reg_text, const std::string &count_text) {
  const std::uint8_t address = address_argument(reg_text);
  const std::size_t room = sr::kTableSize - address;
  if (count_text.empty()) {
    const Register *reg = sr::register_at(address);
    return {id, address, reg != nullptr ? reg->size : std::uint8_t{1}};
  }
  const auto count = parse_number(count_text);
  if (!count || *count == 0 || *count > room) {
    refuse(fmt::format("'{}' is not a byte count 1 to {} (the table ends at register {})",
                       count_text, room, sr::kTableSize - 1));
  }
  return {id, address, static_cast<std::uint8_t>(*count)};
}

Watch watch_request(const std::string &ids_text, const std::vector<std::string> &reg_texts,
                    unsigned rounds) {
  Watch watch{ids_argument(ids_text), {}, std::nullopt};
  std::vector<std::string> names(reg_texts);
  if (names.empty()) names.assign(std::begin(kWatchedByDefault), std::end(kWatchedByDefault));
  for (const std::string &name : names) {
    const std::uint8_t address = address_argument(name);
    const Register *reg = sr::register_at(address);
    if (reg == nullptr)
      refuse(fmt::format("register {} is not the first byte of a register", address));
    watch.registers.push_back(reg);
  }
  if (rounds > 0) watch.rounds = rounds;
  return watch;
}

}  // namespace

CommandLine parse_command_line(int argc, const char *const *argv) {
  CLI::App app{
      "Finds the servos on a serial bus and reads and writes their registers, through the\n"
      "servo library (protocol 1.0). Exit status: 0 done, 1 a servo or bus error, 2 a bad\n"
      "command line (then nothing is sent).",
      "servo-bus"};
  app.require_subcommand(1);
  app.failure_message([](const CLI::App *, const CLI::Error &error) {
    return fmt::format("servo-bus: {}\nRun with --help for more information.\n", error.what());
  });
  app.footer("See servo-bus COMMAND --help, and man servo-bus.");

  Connection connection;
  std::string baud_text = "1000000";
  const auto add_common = [&](CLI::App *command, bool with_baud) {
    command
        ->add_option("--port", connection.port,
                     fmt::format("port name as the panel takes it: {}", kPortNameExamples))
        ->type_name("NAME")
        ->capture_default_str();
    if (with_baud) {
      command->add_option("--baud", baud_text, "baud rate of the line")
          ->type_name("RATE")
          ->capture_default_str();
    }
    command
        ->add_option("--extra-time", connection.extra_ms,
                     "milliseconds added to every answer's time-out (slow adapters, busy "
                     "machines)")
        ->type_name("MS")
        ->capture_default_str()
        ->check(CLI::Range(0u, kMaxExtraMs));
    command->add_flag("--json", connection.json,
                      "one JSON document on standard output instead of tables");
  };
  add_common(&app, true);

  // The arguments as text, checked and converted once the command's are all in.
  std::string id_text, reg_text, count_text, value_text, other_text, ids_text = "0-253";
  std::vector<std::string> rate_texts, reg_texts;
  unsigned rounds = 0;
  bool yes = false;
  std::optional<Request> request;

  const auto command = [&](const char *name, const char *description, bool with_baud,
                           std::function<Request()> make) {
    CLI::App *sub = app.add_subcommand(name, description);
    add_common(sub, with_baud);
    sub->callback([&, make] {
      request = make();
      if (!std::holds_alternative<Scan>(*request)) connection.baud = rate_argument(baud_text);
    });
    return sub;
  };
  // Positionals: their names say what they take.
  const auto positional = [](CLI::App *sub, const char *name, auto &variable,
                             const char *description) {
    return sub->add_option(name, variable, description)->type_name("");
  };
  const auto id_positional = [&](CLI::App *sub, const char *name, const char *description) {
    positional(sub, name, id_text, description)->required();
  };

  CLI::App *scan = command("scan", "ping every id at each baud rate and list the servos found",
                           false, [&]() -> Request {
                             std::string problem;
                             const std::vector<std::string> texts =
                                 rate_texts.empty() ? std::vector{baud_text} : rate_texts;
                             auto rates = parse_rates(texts, problem);
                             Scan scan_request{checked(rates, problem), ids_argument(ids_text)};
                             connection.baud = scan_request.rates.front();
                             return scan_request;
                           });
  scan->add_option(
          "--baud", rate_texts,
          "baud rates to scan, or all: 1000000, 500000, 400000, 250000, 200000, 117647, 57600, "
          "19200, 9600 and 2000000 (default 1000000)")
      ->type_name("RATE,...|all")
      ->delimiter(',');
  scan->add_option("--ids", ids_text, "ids to ping, such as 1-5 or 1,3,7-9")
      ->type_name("LIST")
      ->capture_default_str();

  CLI::App *ping = command("ping", "ping one servo: model number, firmware version, error bits",
                           true, [&]() -> Request { return Ping{id_argument(id_text, false)}; });
  id_positional(ping, "ID", "servo id 0-253");

  CLI::App *read = command("read", "read registers of one servo", true, [&]() -> Request {
    return read_request(id_argument(id_text, false), reg_text, count_text);
  });
  id_positional(read, "ID", "servo id 0-253");
  positional(read, "REG", reg_text, "register name (goal_position, ...) or address 0-49")
      ->required();
  positional(read, "COUNT", count_text, "bytes to read (default: the register's size)");

  CLI::App *write = command(
      "write", "write one register of one servo, or of all (ID 254)", true,
      [&]() -> Request { return write_request(id_argument(id_text, true), reg_text, value_text); });
  id_positional(write, "ID", "servo id 0-253, or 254 for every servo (no answer)");
  positional(write, "REG", reg_text, "register name or address")->required();
  positional(write, "VALUE", value_text, "value in the register's range (decimal or 0x...)")
      ->required();

  CLI::App *dump = command("dump", "the whole control table of one servo", true,
                           [&]() -> Request { return Dump{id_argument(id_text, false)}; });
  id_positional(dump, "ID", "servo id 0-253");

  CLI::App *watch =
      command("watch", "a live table of registers, ten rounds a second, until q or Ctrl-C", true,
              [&]() -> Request { return watch_request(ids_text, reg_texts, rounds); });
  positional(watch, "IDS", ids_text, "servo ids, such as 1 or 1,2 or 1-5")->required();
  positional(watch, "REG", reg_texts,
             "registers to show (default: present_position, present_speed, "
             "present_load, present_voltage, present_temperature, moving)");
  watch->add_option("--count", rounds, "print this many rounds, then exit")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxRounds));

  CLI::App *set_id = command(
      "set-id", "give a servo a new id (refused when the new one answers)", true, [&]() -> Request {
        const SetId change{id_argument(id_text, false), id_argument(other_text, false)};
        if (change.old_id == change.new_id) refuse("NEW is OLD");
        return change;
      });
  id_positional(set_id, "OLD", "the servo's id now, 0-253");
  positional(set_id, "NEW", other_text, "its new id, 0-253")->required();

  CLI::App *set_baud = command("set-baud", "set a servo's baud rate and find it again at that rate",
                               true, [&]() -> Request {
                                 const std::uint8_t id = id_argument(id_text, false);
                                 const std::uint32_t rate = rate_argument(other_text);
                                 return SetBaud{id, rate, *sr::baud_register_value(rate)};
                               });
  id_positional(set_baud, "ID", "servo id 0-253");
  positional(set_baud, "RATE", other_text, "new baud rate, such as 1000000, 57600 or 9600")
      ->required();

  CLI::App *torque = command("torque", "switch a servo's torque on or off", true, [&]() -> Request {
    return Write{id_argument(id_text, true), sr::find_register("torque_enable"),
                 static_cast<std::uint16_t>(other_text == "on" ? 1 : 0)};
  });
  id_positional(torque, "ID", "servo id 0-253, or 254 for every servo");
  positional(torque, "STATE", other_text, "on or off")
      ->required()
      ->check(CLI::IsMember({"on", "off"}));

  CLI::App *reset = command(
      "reset", "factory reset of a servo (asks first on a terminal)", true, [&]() -> Request {
        const std::uint8_t id = id_argument(id_text, true);
        if (!yes && !stdin_is_terminal()) {
          refuse("reset asks first, on a terminal; give --yes to reset without asking");
        }
        return Reset{id, yes};
      });
  id_positional(reset, "ID", "servo id 0-253, or 254 for every servo");
  reset->add_flag("--yes", yes, "reset without asking");

  try {
    app.parse(argc, argv);
    if (connection.port.empty()) refuse("--port: the port name is empty");
  } catch (const CLI::ParseError &error) {
    const int code = app.exit(error, std::cout, std::cerr);
    return {std::nullopt, code == 0 ? Exit::kDone : Exit::kUsage};
  }
  return {Invocation{connection, std::move(*request)}, Exit::kDone};
}

}  // namespace servo_bus
