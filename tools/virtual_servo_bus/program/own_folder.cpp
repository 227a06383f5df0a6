/*
 * Deletes the bus's log and then its folder, without recursion, so other contents stay.
 */
#include "own_folder.h"

#include <unistd.h>

#include <filesystem>

namespace vsb {

void remove_own_folder(const std::string &folder, const std::string &log_path) {
  namespace fs = std::filesystem;
  fs::path own = fs::path(folder).lexically_normal();
  if (!own.has_filename()) own = own.parent_path();  // "/tmp/bus/" is "/tmp/bus"
  if (!log_path.empty() && fs::path(log_path).lexically_normal().parent_path() == own) {
    unlink(log_path.c_str());
  }
  // rmdir removes only an empty folder.
  rmdir(folder.c_str());
}

}  // namespace vsb
