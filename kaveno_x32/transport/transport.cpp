// What every transport does alike: the rate of the line, checked against what the driver
// reads back.
#include "transport.h"

#include "baud_rates.h"
#include "kaveno_x32.h"

namespace kaveno::transport {

bool line_runs_at(std::uint32_t line, std::uint32_t baud) {
  // A reading of 0 passes unchecked, so on Windows, where line_baud() returns 0, only a refusal by
  // the driver fails a rate.
  return line == 0 || servo_registers::within_tolerance(line, baud);
}

bool Transport::runs_at(std::uint32_t baud) { return line_runs_at(line_baud(), baud); }

bool Transport::set_baud(std::uint32_t baud) {
  const std::uint32_t before = baud_;
  if (!apply_baud(baud)) return false;
  // The driver took the rate, but may still run another: asked for 115200 with the line read back
  // at 9600, this asks for `before` again and leaves baud_ unchanged.
  if (!runs_at(baud)) {
    apply_baud(before);
    return false;
  }
  baud_ = baud;
  return true;
}

std::unique_ptr<Transport> keep_if_runs_at(std::unique_ptr<Transport> port, std::uint32_t baud,
                                           OpenFailure &why) {
  const std::uint32_t line = port->line_baud();
  if (line_runs_at(line, baud)) return port;
  why.failure = KV_OPEN_RATE_NOT_RUN;
  // Both rates go into `why` before the return, which destroys `port` and so closes it.
  why.line_baud = line;
  why.highest_baud = port->highest_baud();
  return nullptr;
}

std::unique_ptr<Transport> open_port(std::string_view name, std::uint32_t baud, OpenFailure &why) {
  auto port = open_system_port(name, baud, why);
  if (!port) return nullptr;
  return keep_if_runs_at(std::move(port), baud, why);
}

}  // namespace kaveno::transport
