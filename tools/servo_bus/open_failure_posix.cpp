/*
 * Words the causes of a failed open for POSIX systems, mostly from the library's reason, and for a
 * refused permission also from the device's mode, group and owner. It also spots, before an open,
 * a name whose bus has ended, by checking the link in the port folder and whether it is still
 * held. The remaining functions supply the path and the default-port advice that open_failure fits
 * into its message.
 */
#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common_options.h"
#include "open_failure.h"
#include "open_failure_system.h"
#include "port_folder_posix.h"
#include "port_link_lock_posix.h"
#include "port_path_posix.h"

namespace servo_bus {

namespace {

// Who may open a device of `info`: its group's members, when the group may read and write
// it, or else its owner alone.
Problem no_permission(const struct stat &info) {
  const group *group = getgrgid(info.st_gid);
  // Both bits are needed: mode 0660 leads to the advice to join the group, while 0640 lacks group
  // write and falls to the owner. A group id with no entry falls there too, as there is no name to
  // print.
  if ((info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && group != nullptr) {
    return {fmt::format("no permission (the device belongs to the group {})", group->gr_name),
            fmt::format("sudo adduser $USER {}, then log in again", group->gr_name)};
  }
  // A user id without a passwd entry is shown as its number.
  const passwd *owner = getpwuid(info.st_uid);
  const std::string name = owner != nullptr ? owner->pw_name : std::to_string(info.st_uid);
  return {fmt::format("no permission (only its owner, {}, may open it)", name),
          fmt::format("run servo-bus as {}, or give the device a group of yours that may read "
                      "and write it",
                      name)};
}

// No permission for `path`: a folder on its path is closed to the user, or the device's group
// or owner is who may open it.
Problem no_permission(const std::string &path) {
  struct stat info {};
  // stat needs no permission on the device itself, only search permission on the folders leading
  // to it, so a failure here is put down to a folder.
  if (stat(path.c_str(), &info) != 0) return {"no permission to look into a folder on its path", ""};
  return no_permission(info);
}

constexpr const char *kCloseTheOther = "close the other program (the panel, another servo-bus)";

}  // namespace

const char *const kPortNameExamples = "COM3, /dev/ttyUSB0, a port-folder name";

Problem failure_words(const KV_OPEN_ERROR &error, std::uint32_t) {
  switch (error.failure) {
    case KV_OPEN_NO_SUCH_PORT:
      // A device node with no device behind it says so in the system's words.
      if (error.system_error != ENOENT && error.system_error != ENOTDIR) break;
      // Reached only for ENOENT and ENOTDIR; other errors leave the switch and get strerror's text
      // below.
      return {"no such file",
              "ls /dev/serial/by-id lists the USB adapters plugged in; name one with --port"};
    case KV_OPEN_STALE_LINK:
      return {"a link to a device that is gone (its bus program ended?)",
              "start the bus again, or name the port with --port"};
    case KV_OPEN_NO_PERMISSION:
      return no_permission(error.path);
    case KV_OPEN_BUSY:
      return {"held by another program", kCloseTheOther};
    case KV_OPEN_NOT_A_SERIAL_PORT:
      return {"not a serial port", "name a serial port, such as /dev/ttyUSB0"};
    case KV_OPEN_SETTINGS_REFUSED:
      return {"the port refused its settings (such as the baud rate)", ""};
    default:
      break;
  }
  return {std::strerror(error.system_error), ""};
}

std::optional<Problem> forsaken_name(const Connection &connection) {
  const std::string &name = connection.port;
  const auto folder = kaveno::ports::trusted_port_folder();
  const auto path = kaveno::ports::device_path(name);
  // Only a name that resolves to an entry directly in the port folder can be such a link; a device
  // path like /dev/ttyUSB0 stops here.
  if (!folder || !path || *path != *folder + "/" + name) return std::nullopt;
  // Only a result equal to false goes on to the message; any other leaves the name alone.
  if (kaveno::ports::link_held(*path) != false) return std::nullopt;
  // With an error code read_symlink does not throw; a link that cannot be read gives an empty
  // target.
  std::error_code unread;
  const std::string target = std::filesystem::read_symlink(*path, unread).string();
  return Problem{
      fmt::format("cannot open port '{}' ({}): the bus that made this name has ended, and the "
                  "terminal its link leads to may now be another program's; nothing sent",
                  name, target),
      fmt::format("start the bus again (virtual-servo-bus --name {} &), or name the port with "
                  "--port",
                  name)};
}

// A port given by its own path would be printed twice, so an equal path yields "", and
// open_failure then leaves out the parentheses.
std::string shown_path(const std::string &name, const std::string &path) {
  return path == name ? "" : path;
}

std::string default_port_step(const std::string &name) {
  return fmt::format(
      "for simulated servos start virtual-servo-bus --name {} &, or name the port with --port or "
      "{}",
      name, kPortVariable);
}

}  // namespace servo_bus
