/*
 * Both functions read procfs afresh on each call, so results reflect that moment.
 */
#include "process_resources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

std::vector<std::string> open_descriptors() {
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    // An unreadable link still adds an item, so the count stays right.
    targets.push_back(error ? "?" : target.string());
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "VmRSS:") {
      std::size_t kib = 0;
      // From "VmRSS: 5120 kB" this takes 5120, leaving the unit unread.
      status >> kib;
      return kib;
    }
  }
  return 0;
}
