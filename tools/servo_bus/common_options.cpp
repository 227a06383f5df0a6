#include "common_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "arguments.h"
#include "open_failure.h"

namespace servo_bus {

namespace {

constexpr unsigned kMaxExtraMs = 1000;

const char *variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool any_given(const std::vector<CLI::Option *> &options) {
  return std::any_of(options.begin(), options.end(),
                     [](const CLI::Option *option) { return option->count() > 0; });
}

}  // namespace

CommonOptions::CommonOptions()
    : baud_variable_(variable(kBaudVariable)),
      baud_text_(baud_variable_ != nullptr ? baud_variable_ : std::to_string(kDefaultBaud)) {
  if (const char *port = variable(kPortVariable)) {
    connection_.port = port;
    connection_.port_source = PortSource::kEnvironment;
  }
}

void CommonOptions::add_to(CLI::App &command, bool with_baud) {
  port_options_.push_back(
      command
          .add_option("-p,--port", connection_.port,
                      fmt::format("port name as the panel takes it: {}", kPortNameExamples))
          ->type_name("NAME")
          ->capture_default_str());
  if (with_baud) {
    baud_options_.push_back(command.add_option("-b,--baud", baud_text_, "baud rate of the line")
                                ->type_name("RATE")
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
}

void CommonOptions::add_csv(CLI::App &command) {
  command.add_flag("--csv", csv_, "comma-separated values with a header row instead of tables");
}

std::uint32_t CommonOptions::line_rate() const {
  if (any_given(baud_options_) || baud_variable_ == nullptr) return rate_argument(baud_text_);
  try {
    return rate_argument(baud_text_);
  } catch (const CLI::ValidationError &error) {
    refuse(fmt::format("{}: {}", kBaudVariable, error.what()));
  }
}

void CommonOptions::check() const {
  if (connection_.port.empty()) refuse("--port: the port name is empty");
  if (json_ && csv_) refuse("--json and --csv: give one of them");
}

Connection CommonOptions::connection(std::uint32_t baud) const {
  Connection connection = connection_;
  if (any_given(port_options_)) connection.port_source = PortSource::kOption;
  connection.baud = baud;
  connection.output = json_ ? Output::kJson : csv_ ? Output::kCsv : Output::kText;
  return connection;
}

}  // namespace servo_bus
