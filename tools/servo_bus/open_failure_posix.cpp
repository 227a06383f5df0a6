#include <fcntl.h>
#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "open_failure.h"
#include "open_failure_system.h"
#include "port_path_posix.h"

namespace servo_bus {

namespace {

// Who may open a device of `info`: its group's members, when the group may read and write
// it, or else its owner alone.
Problem no_permission(const struct stat &info) {
  const group *group = getgrgid(info.st_gid);
  if ((info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && group != nullptr) {
    return {fmt::format("no permission (the device belongs to the group {})", group->gr_name),
            fmt::format("sudo adduser $USER {}, then log in again", group->gr_name)};
  }
  const passwd *owner = getpwuid(info.st_uid);
  const std::string name = owner != nullptr ? owner->pw_name : std::to_string(info.st_uid);
  return {fmt::format("no permission (only its owner, {}, may open it)", name),
          fmt::format("run servo-bus as {}, or give the device a group of yours that may read "
                      "and write it",
                      name)};
}

// What opening `path` as the library does runs into.
Problem cause_at(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (lstat(path.c_str(), &info) == 0) {
      return {"a link to a device that is gone (its bus program ended?)",
              "start the bus again, or name the port with --port"};
    }
    if (error == EACCES) return {"no permission to look into a folder on its path", ""};
    return {"no such file",
            "ls /dev/serial/by-id lists the USB adapters plugged in; name one with --port"};
  }
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES) return no_permission(info);
    if (error == EBUSY) {
      return {"held by another program", "close the other program (the panel, another servo-bus)"};
    }
    return {std::strerror(error), ""};
  }
  Problem cause{"the port refused its settings (such as the baud rate)", ""};
  if (isatty(fd) != 1) {
    cause = {"not a serial port", "name a serial port, such as /dev/ttyUSB0"};
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    cause = {"held by another program", "close the other program (the panel, another servo-bus)"};
  }
  close(fd);
  return cause;
}

}  // namespace

const char *const kPortNameExamples = "COM3, /dev/ttyUSB0, a port-folder name";

std::optional<PortCause> port_cause(const std::string &name, std::uint32_t) {
  const auto path = kaveno::ports::device_path(name);
  if (!path) return std::nullopt;
  return PortCause{.path = *path == name ? "" : *path, .cause = cause_at(*path)};
}

std::string default_port_step(const std::string &name) {
  return fmt::format(
      "for simulated servos start virtual-servo-bus --name {} &, or name the port with --port or "
      "SERVO_BUS_PORT",
      name);
}

}  // namespace servo_bus
