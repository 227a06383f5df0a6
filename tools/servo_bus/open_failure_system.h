// Between the common half of why a port did not open (open_failure.cpp) and each system's
// half (open_failure_posix.cpp, open_failure_windows.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "problem.h"

namespace servo_bus {

// Where a port name led, and what opening it as the library does runs into.
struct PortCause {
  std::string path;  // shown after the name where it says more than the name: "/dev/ttyS2"
  Problem cause;     // {"no such file", "ls /dev/serial/by-id lists the USB adapters ..."}
};

// Nothing when `name` is no port name on this system.
std::optional<PortCause> port_cause(const std::string &name, std::uint32_t baud);

// What to do when no port was named and the default one, `name`, did not open.
std::string default_port_step(const std::string &name);

}  // namespace servo_bus
