// From the port name a user types to the device path that is opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaveno::ports {

// "COMn" in any case with n >= 1 (plain decimal, no sign or leading zero) means
// /dev/ttyS(n-1); anything else is not a COM name.
std::optional<std::string> com_device(std::string_view name);
// The other way: /dev/ttyS2 is COM3; nothing for any other path.
std::optional<std::string> com_name(std::string_view path);

// A leading "\\.\" is removed. A name with '/' is a path. A bare name is the symlink NAME
// in the trusted port folder when there is one, else a COM name, else /dev/NAME. Nothing
// else is changed (no trimming, no case change). Nothing for an empty name.
std::optional<std::string> device_path(std::string_view name);

}  // namespace kaveno::ports
