// The options every command takes: --port, --baud (the line's rate), --extra-time, --json,
// --verbose, --quiet and, where a command prints tables, --csv; the port and the rate default to
// the environment's SERVO_BUS_PORT and SERVO_BUS_BAUD where it sets them. One set of values,
// whether an option comes before the command or after it.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "requests.h"

namespace servo_bus {

inline constexpr const char *kPortVariable = "SERVO_BUS_PORT";
inline constexpr const char *kBaudVariable = "SERVO_BUS_BAUD";

// Which --baud a command takes.
enum class BaudOption {
  kNone,        // none (registers, completion), or its own (scan)
  kLine,        // the line's rate
  kBroadcasts,  // the line's rate; for every servo (ID 254) also a list of rates, or all
};

class CommonOptions {
 public:
  CommonOptions();  // the defaults, from the environment where it sets them
  CommonOptions(const CommonOptions &) = delete;
  CommonOptions &operator=(const CommonOptions &) = delete;

  // --port, --baud as `baud` says, --extra-time, --json, --verbose and --quiet on `command`
  // (or the program).
  void add_to(CLI::App &command, BaudOption baud);
  // --csv, for a command that prints tables.
  void add_csv(CLI::App &command);

  // The line's rate: --baud, else SERVO_BUS_BAUD, else 1000000; refused in words naming
  // where a bad one came from.
  std::uint32_t line_rate() const;
  // The same, or for a broadcast (`broadcast`) a list of rates, or all; a list for one servo
  // is refused.
  std::vector<std::uint32_t> line_rates(bool broadcast) const;
  // The line's rate as the help shows it: the environment's where it sets one.
  const std::string &default_rate() const { return baud_text_; }
  bool json() const { return json_; }
  bool csv() const { return csv_; }

  // Once the command line is read: refuses an empty port name, --json with --csv and --quiet
  // with --verbose.
  void check() const;
  // The connection the command line asks for, its line at `baud`.
  Connection connection(std::uint32_t baud) const;

 private:
  // What `parse` makes of the rate's text; a refusal of SERVO_BUS_BAUD's text names it.
  template <typename Parse>
  auto from_where_given(Parse parse) const;

  Connection connection_;
  const char *baud_variable_;  // SERVO_BUS_BAUD, or null where it is not set
  std::string baud_text_;
  bool json_ = false;
  bool csv_ = false;
  std::vector<CLI::Option *> port_options_;  // on the program and on each command
  std::vector<CLI::Option *> baud_options_;
};

}  // namespace servo_bus
