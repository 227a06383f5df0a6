/*
 * Assembles the message for a failed open from the port name, the path it led to, the cause and
 * the next step. A line running at the wrong rate is worded here by rate_not_run; other causes
 * come from the system's failure_words, and shown_path decides whether the path is worth adding.
 */
#include "open_failure.h"

#include <fmt/format.h>

#include "open_failure_system.h"

namespace servo_bus {

namespace {

// A driver that took the rate and runs the line at another (a UART whose base clock does not
// reach it): the same on every system.
Problem rate_not_run(const KV_OPEN_ERROR &error, std::uint32_t baud) {
  // Zero means there is no upper rate to quote, so the advice stays general.
  if (error.highest_baud == 0) {
    return {fmt::format("the line does not run at {} baud: the driver keeps it at {} baud", baud,
                        error.line_baud),
            "choose a rate the port runs (--baud), or a USB adapter that runs this one"};
  }
  return {fmt::format("the line does not run at {} baud: the driver keeps it at {} baud (its "
                      "UART's base clock gives at most {} baud)",
                      baud, error.line_baud, error.highest_baud),
          fmt::format("choose a rate of at most {} baud (--baud) and set the servos to it, or use "
                      "a USB adapter for {} baud",
                      error.highest_baud, baud)};
}

}  // namespace

Problem open_failure(const Connection &connection, const KV_OPEN_ERROR &error) {
  const std::string &name = connection.port;
  // Settled first: such a name has no path to show and no system cause to look up.
  if (error.failure == KV_OPEN_NOT_A_PORT_NAME) {
    return {fmt::format("cannot open port '{}': not a port name", name), ""};
  }
  const Problem cause = error.failure == KV_OPEN_RATE_NOT_RUN
                            ? rate_not_run(error, connection.baud)
                            : failure_words(error, connection.baud);
  const std::string path = shown_path(name, error.path);
  const std::string where = path.empty() ? "" : fmt::format(" ({})", path);
  // When the user named no port, advice about the cause would concern a port they never chose, so
  // how to name one replaces it. The cause itself still stands in the message.
  const std::string next_step = connection.port_source == PortSource::kDefault
                                    ? fmt::format("no port was named, so servo-bus took {}; {}",
                                                  name, default_port_step(name))
                                    : cause.next_step;
  return {fmt::format("cannot open port '{}'{}: {}", name, where, cause.what), next_step};
}

}  // namespace servo_bus
