/*
 * Works out the current user's port folder, checks its type, owner and mode, and creates it on
 * request.
 */
#include "port_folder_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kaveno::ports {

std::string port_folder_path() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/kaveno_x32";
  return "/tmp/kaveno_x32-" + std::to_string(getuid());
}

std::optional<std::string> trusted_port_folder() {
  std::string path = port_folder_path();
  struct stat info {};
  // lstat does not follow a symlink, so a link to a folder fails the S_ISDIR test below.
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  const bool trusted = S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
                       (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!trusted) return std::nullopt;
  return path;
}

std::optional<std::string> make_port_folder() {
  const std::string path = port_folder_path();
  // An existing entry is no failure here; the check that follows decides whether it will do.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  return trusted_port_folder();
}

}  // namespace kaveno::ports
