/*
 * Takes the Win32 device prefix off a typed port name and puts it on for opening, so `COM3` and
 * `\\.\COM3` lead to the same path.
 */
#include "port_name_windows.h"

namespace kaveno::ports {

namespace {
constexpr std::string_view kWin32DevicePrefix = R"(\\.\)";
}

std::optional<std::string> windows_device_name(std::string_view name) {
  if (name.starts_with(kWin32DevicePrefix)) name.remove_prefix(kWin32DevicePrefix.size());
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::string win32_device_path(std::string_view device) {
  return std::string(kWin32DevicePrefix) + std::string(device);
}

}  // namespace kaveno::ports
