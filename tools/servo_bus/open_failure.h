// Why a port did not open, from the reason the servo library gives (KV_OpenPortWithError):
// the path the port name led to, the cause in words and what to do about it. The message in
// open_failure.cpp; the words each system has for a cause in open_failure_posix.cpp and
// open_failure_windows.cpp.
#pragma once

#include <optional>

#include "kaveno_x32.h"
#include "problem.h"
#include "requests.h"

namespace servo_bus {

Problem open_failure(const Connection &connection, const KV_OPEN_ERROR &error);

// Asked before the port is opened: a port name whose link was made by a bus that has ended
// (killed, so that the link stayed), which may lead to a terminal that another program now
// has. Nothing for every other name, and on Windows.
std::optional<Problem> forsaken_name(const Connection &connection);

// Examples of this system's port names, for --port's help.
extern const char *const kPortNameExamples;

}  // namespace servo_bus
