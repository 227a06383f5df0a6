// A fresh folder for one test, removed with everything in it afterwards; also made the
// user's runtime folder (XDG_RUNTIME_DIR), so that the port folder lies inside it.
#pragma once

#include <string>

namespace vsb::testing {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;

  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  std::string port_folder() const { return path_ + "/kaveno_x32"; }

 private:
  std::string path_;
};

// What lies at `path`: "missing", "file", "folder" or "-> TARGET" for a symlink.
std::string what_is_at(const std::string &path);
void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path);

}  // namespace vsb::testing
