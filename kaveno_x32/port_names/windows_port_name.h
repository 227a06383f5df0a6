// From the port name a user types to the Win32 device name that is opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaveno::ports {

// A name that starts with "\\.\" is a device name already; any other name gets that prefix,
// which every COM port needs from COM10 on (and COM1 to COM9 accept). Nothing else is
// changed (no trimming, no case change). Nothing for an empty name or the prefix alone.
std::optional<std::string> win32_device_name(std::string_view name);

}  // namespace kaveno::ports
