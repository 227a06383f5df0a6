// What the operating system tells about its serial ports: the names they go by, and why one
// would not open. One implementation per operating system (system_ports_posix.cpp,
// system_ports_windows.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace servo_bus {

// Port names of this system, for --port's help: "COM3, COM12, \\.\COM12".
extern const char *const kPortNameExamples;

// Why the port `name` would not open at `baud`, in words: the library says only that it did
// not, so this asks the system itself.
std::string why_port_did_not_open(const std::string &name, std::uint32_t baud);

}  // namespace servo_bus
