// From the port name a user types to the port the Windows transport opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaveno::ports {

// The bare device name (COM3): a leading "\\.\" is removed, nothing else is changed (no
// trimming, no case change). Nothing for an empty name or the prefix alone.
std::optional<std::string> windows_device_name(std::string_view name);

// What CreateFile opens for the device `device`: "\\.\" and the name, which every COM port
// needs from COM10 on (and COM1 to COM9 accept).
std::string win32_device_path(std::string_view device);

}  // namespace kaveno::ports
