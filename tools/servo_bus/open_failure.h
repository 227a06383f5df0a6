// Ports as the operating system names them, and why one did not open, found out after the
// library refused it: the path the port name led to, the cause in words and what to do about
// it. One implementation per operating system (open_failure_posix.cpp,
// open_failure_windows.cpp).
#pragma once

#include <string>

#include "requests.h"

namespace servo_bus {

struct OpenFailure {
  std::string what;       // "cannot open port 'COM3' (/dev/ttyS2): no such file"
  std::string next_step;  // "start a simulated bus: virtual-servo-bus --name COM3 &"
};

OpenFailure open_failure(const Connection &connection);

// Examples of this system's port names, for --port's help.
extern const char *const kPortNameExamples;

}  // namespace servo_bus
