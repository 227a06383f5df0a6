// Between the common half of why a port did not open (open_failure.cpp) and each system's
// half (open_failure_posix.cpp, open_failure_windows.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "kaveno_x32.h"
#include "problem.h"

namespace servo_bus {

// The library's reason `error` for a port that did not open at `baud`, as this system says
// it: {"no such file", "ls /dev/serial/by-id lists the USB adapters ..."}.
Problem failure_words(const KV_OPEN_ERROR &error, std::uint32_t baud);

// The device `path` that the port name `name` led to, where showing it after the name says
// more than the name ("/dev/ttyS2" for COM3); "" otherwise.
std::string shown_path(const std::string &name, const std::string &path);

// What to do when no port was named and the default one, `name`, did not open.
std::string default_port_step(const std::string &name);

}  // namespace servo_bus
