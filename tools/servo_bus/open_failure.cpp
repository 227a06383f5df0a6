#include "open_failure.h"

#include <fmt/format.h>

#include "open_failure_system.h"

namespace servo_bus {

Problem open_failure(const Connection &connection) {
  const std::string &name = connection.port;
  const std::optional<PortCause> found = port_cause(name, connection.baud);
  if (!found) return {fmt::format("cannot open port '{}': not a port name", name), ""};
  const std::string where = found->path.empty() ? "" : fmt::format(" ({})", found->path);
  const std::string next_step = connection.port_source == PortSource::kDefault
                                    ? fmt::format("no port was named, so servo-bus took {}; {}",
                                                  name, default_port_step(name))
                                    : found->cause.next_step;
  return {fmt::format("cannot open port '{}'{}: {}", name, where, found->cause.what), next_step};
}

}  // namespace servo_bus
