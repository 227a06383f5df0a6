// A fresh XDG_RUNTIME_DIR for one test, so that port names go through a port folder the
// test controls. Restores the variable and removes the folder afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

class RuntimeFolder {
 public:
  RuntimeFolder() {
    char pattern[] = "/tmp/kaveno_x32_test_XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "";
    if (const char *old = getenv("XDG_RUNTIME_DIR")) old_ = old;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (old_) {
      setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RuntimeFolder(const RuntimeFolder &) = delete;
  RuntimeFolder &operator=(const RuntimeFolder &) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  std::string port_folder() const { return path_ + "/kaveno_x32"; }

 private:
  std::string path_;
  std::optional<std::string> old_;
};
