// Ports as the operating system names them, and why one did not open, found out after the
// library refused it: the path the port name led to, the cause in words and what to do about
// it. The message in open_failure.cpp; the path and the cause, asked of the system, in
// open_failure_posix.cpp and open_failure_windows.cpp.
#pragma once

#include <string>

#include "problem.h"
#include "requests.h"

namespace servo_bus {

Problem open_failure(const Connection &connection);

// Examples of this system's port names, for --port's help.
extern const char *const kPortNameExamples;

}  // namespace servo_bus
