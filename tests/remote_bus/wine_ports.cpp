/*
 * Maps COM port names to devices through symbolic links in the Wine prefix's dosdevices folder,
 * where the link names are in lower case.
 */
#include "wine_ports.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace remote_bus {

namespace {

constexpr int kFirstClaimed = 20;
constexpr int kLastPort = 256;

std::string link_path(const std::string &name) {
  std::string lower = name;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return dosdevices_folder() + "/" + lower;
}

}  // namespace

std::string dosdevices_folder() {
  const char *prefix = std::getenv("WINEPREFIX");
  if (prefix != nullptr && *prefix != '\0') return std::string(prefix) + "/dosdevices";
  const char *home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.wine/dosdevices";
}

std::string claim_port(const std::string &device) {
  for (int number = kFirstClaimed; number <= kLastPort; ++number) {
    const std::string name = "COM" + std::to_string(number);
    // symlink() fails when the name exists, so trying and claiming are one step and two processes
    // cannot get the same port. Any other error would recur for each number, so the search stops.
    if (symlink(device.c_str(), link_path(name).c_str()) == 0) return name;
    if (errno != EEXIST) return "";
  }
  return "";
}

bool link_port(const std::string &name, const std::string &device) {
  const std::string path = link_path(name);
  std::error_code error;
  // symlink_status does not follow the link, so one whose device is gone is replaced too. Anything
  // but a link is left alone, and symlink() then fails.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    std::filesystem::remove(path, error);
  }
  return symlink(device.c_str(), path.c_str()) == 0;
}

void release_port(const std::string &name, const std::string &device) {
  const std::string path = link_path(name);
  std::error_code error;
  // A link that has since been pointed at another device stays.
  if (std::filesystem::read_symlink(path, error) == device) std::filesystem::remove(path, error);
}

}  // namespace remote_bus
