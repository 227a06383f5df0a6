/*
 * Turns a port name into a device path with a single prefix test: COM12 becomes \\.\COM12.
 */
#include "windows_port_name.h"

namespace kaveno::ports {

namespace {
constexpr std::string_view kWin32DevicePrefix = R"(\\.\)";
}

std::optional<std::string> win32_device_name(std::string_view name) {
  const bool prefixed = name.starts_with(kWin32DevicePrefix);
  // No name is left when the size is 4 with the prefix, or 0 without it.
  if (name.size() == (prefixed ? kWin32DevicePrefix.size() : 0)) return std::nullopt;
  if (prefixed) return std::string(name);
  return std::string(kWin32DevicePrefix) + std::string(name);
}

}  // namespace kaveno::ports
