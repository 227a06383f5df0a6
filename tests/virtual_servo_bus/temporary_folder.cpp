/*
 * Gives a test a folder of its own and small helpers to write, read and inspect paths. Creating
 * the object points XDG_RUNTIME_DIR at the folder for the whole process, so code that looks the
 * variable up must run after that. Destroying it deletes the tree but leaves the variable set.
 */
#include "temporary_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vsb::testing {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vsb-test-XXXXXX").string();
  // mkdtemp() replaces the six X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
}

TemporaryFolder::~TemporaryFolder() {
  // Taking an error code keeps remove_all() from throwing filesystem errors out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string what_is_at(const std::string &path) {
  struct stat info {};
  // lstat() looks at the link itself, so a dangling symlink gives its target, not "missing".
  if (lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) {
    std::array<char, 256> target{};
    const ssize_t size = readlink(path.c_str(), target.data(), target.size() - 1);
    return "-> " + std::string(target.data(), static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
  }
  return S_ISDIR(info.st_mode) ? "folder" : "file";
}

void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

std::string read_file(const std::string &path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

}  // namespace vsb::testing
