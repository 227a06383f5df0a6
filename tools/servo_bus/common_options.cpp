/*
 * Holds one set of values for the options that commands share. The constructor takes defaults from
 * the environment, add_to binds the same members to the program and to each command, and the parse
 * may set them from either place. The rate stays text until line_rate or line_rates converts it,
 * so a bad one is refused only when a rate is asked for. check belongs after the parse, and
 * connection then puts the values together.
 */
#include "common_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "arguments.h"
#include "open_failure.h"

namespace servo_bus {

namespace {

constexpr unsigned kMaxExtraMs = 1000;

// A variable set to nothing counts as not set, so an empty SERVO_BUS_PORT leaves the default port
// in place.
const char *variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool any_given(const std::vector<CLI::Option *> &options) {
  return std::any_of(options.begin(), options.end(),
                     [](const CLI::Option *option) { return option->count() > 0; });
}

}  // namespace

// baud_text_ is made from baud_variable_, which the class must therefore declare first: members
// are initialized in the order of their declaration.
CommonOptions::CommonOptions()
    : baud_variable_(variable(kBaudVariable)),
      baud_text_(baud_variable_ != nullptr ? baud_variable_ : std::to_string(kDefaultBaud)) {
  if (const char *port = variable(kPortVariable)) {
    connection_.port = port;
    connection_.port_source = PortSource::kEnvironment;
  }
}

void CommonOptions::add_to(CLI::App &command, BaudOption baud) {
  // The option is kept so that connection can tell whether --port was given, be it before the
  // command or after it.
  port_options_.push_back(
      command
          .add_option("-p,--port", connection_.port,
                      fmt::format("port name as the panel takes it: {}", kPortNameExamples))
          ->type_name("NAME")
          ->capture_default_str());
  if (baud != BaudOption::kNone) {
    const bool lists = baud == BaudOption::kBroadcasts;
    baud_options_.push_back(
        command
            .add_option("-b,--baud", baud_text_,
                        lists ? "baud rate of the line; for ID 254 also rates to send at in "
                                "turn, all (the usual ones) or every (all 90)"
                              : "baud rate of the line")
            ->type_name(lists ? "RATE[,...]|all|every" : "RATE")
            ->capture_default_str());
  }
  command
      .add_option("--extra-time", connection_.extra_ms,
                  "milliseconds added to every answer's time-out (slow adapters, busy "
                  "machines)")
      ->type_name("MS")
      ->capture_default_str()
      ->check(CLI::Range(0u, kMaxExtraMs));
  command.add_flag("-j,--json", json_, "one JSON document on standard output instead of tables");
  command.add_flag("-v,--verbose", connection_.verbose,
                   "every packet sent and received, with a time stamp, on standard error");
  command.add_flag("-q,--quiet", connection_.quiet,
                   "only the data and the problems: no confirmations, summaries, hints or "
                   "progress bar");
}

void CommonOptions::add_csv(CLI::App &command) {
  command.add_flag("--csv", csv_, "comma-separated values with a header row instead of tables");
}

template <typename Parse>
auto CommonOptions::from_where_given(Parse parse) const {
  // The variable is named only where its text is the one in use. With SERVO_BUS_BAUD=fast and no
  // --baud, a refusal begins with SERVO_BUS_BAUD; with --baud given, it passes through unchanged.
  if (any_given(baud_options_) || baud_variable_ == nullptr) return parse();
  try {
    return parse();
  } catch (const CLI::ValidationError &error) {
    refuse(fmt::format("{}: {}", kBaudVariable, error.what()));
  }
}

std::uint32_t CommonOptions::line_rate() const {
  return from_where_given([&] { return rate_argument(baud_text_); });
}

std::vector<std::uint32_t> CommonOptions::line_rates(bool broadcast) const {
  // Splits at the commas: "1000000,57600" gives two texts. An empty text still gives one empty
  // entry, so front() below has something to return.
  std::vector<std::string> texts{""};
  for (const char c : baud_text_) {
    if (c == ',') {
      texts.emplace_back();
    } else {
      texts.back() += c;
    }
  }
  if (broadcast) return from_where_given([&] { return rates_argument(texts); });
  if (texts.size() > 1 || texts.front() == "all") {
    refuse(
        "--baud: a list of rates, or all, is for ID 254 (every servo); one servo is at one "
        "rate");
  }
  return {line_rate()};
}

void CommonOptions::check() const {
  if (connection_.port.empty()) refuse("--port: the port name is empty");
  if (json_ && csv_) refuse("--json and --csv: give one of them");
  if (connection_.quiet && connection_.verbose) refuse("--quiet and --verbose: give one of them");
}

Connection CommonOptions::connection(std::uint32_t baud) const {
  Connection connection = connection_;
  if (any_given(port_options_)) connection.port_source = PortSource::kOption;
  connection.baud = baud;
  // The order of the two tests decides nothing once check has run, as it refuses --json with
  // --csv.
  connection.output = json_ ? Output::kJson : csv_ ? Output::kCsv : Output::kText;
  return connection;
}

}  // namespace servo_bus
