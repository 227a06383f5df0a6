/*
 * Turns a typed port name into a path to open, and converts between COM numbers and /dev/ttyS
 * numbers, which are one lower. device_path() tries the meanings in a fixed order, so a link in
 * the port folder wins over the COM meaning: with a link COM3 there, COM3 gives that link and not
 * /dev/ttyS2. Whether the resulting device exists is not checked.
 */
#include "port_path_posix.h"

#include <sys/stat.h>

#include <charconv>

#include "port_folder_posix.h"

namespace kaveno::ports {

namespace {

constexpr std::string_view kWin32DevicePrefix = R"(\\.\)";

// Only `text` is folded, so `upper` must already be in capitals. Folding covers ASCII letters and
// ignores the locale.
bool equals_ignoring_case(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char folded = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (folded != upper[i]) return false;
  }
  return true;
}

// Returns the path of the link itself, not its target, and accepts a link whose target is gone.
std::optional<std::string> port_folder_link(std::string_view name) {
  const auto folder = trusted_port_folder();
  if (!folder) return std::nullopt;
  std::string link = *folder + "/" + std::string(name);
  struct stat info {};
  if (lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  return link;
}

}  // namespace

std::optional<std::string> com_device(std::string_view name) {
  // At least four characters, so that `digits` is not empty when front() reads it.
  if (name.size() < 4 || !equals_ignoring_case(name.substr(0, 3), "COM")) return std::nullopt;
  const std::string_view digits = name.substr(3);
  // Refusing a leading 0 also keeps number - 1 below from wrapping.
  if (digits.front() < '1' || digits.front() > '9') return std::nullopt;
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Refuses a number too big for unsigned, and trailing text as in COM3x.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::optional<std::string> com_name(std::string_view path) {
  constexpr std::string_view kComDevice = "/dev/ttyS";
  if (!path.starts_with(kComDevice)) return std::nullopt;
  const std::string_view digits = path.substr(kComDevice.size());
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return "COM" + std::to_string(number + 1);
}

std::optional<std::string> device_path(std::string_view name) {
  if (name.starts_with(kWin32DevicePrefix)) name.remove_prefix(kWin32DevicePrefix.size());
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (auto link = port_folder_link(name)) return link;
  if (auto com = com_device(name)) return com;
  return "/dev/" + std::string(name);
}

}  // namespace kaveno::ports
