// Serial ports on Linux: raw 8N1 through termios2 (any baud rate the driver takes),
// exclusive access, low latency where the driver offers it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport.h"

namespace kaveno::transport {

// Opens the terminal at `path`. Null when it cannot be opened, is not a terminal, is held
// by another handle or process, or refuses the settings.
std::unique_ptr<Transport> open_serial_device(const std::string &path, std::uint32_t baud);

}  // namespace kaveno::transport
