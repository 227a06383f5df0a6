// Symlinks that lead to the bus's device: a port name in the user's port folder, or any
// path. A link replaces an older symlink, never anything else, and is removed only while
// it still leads to this bus's device. A port name's link is kept under the name's lock
// (port_link_lock_posix.h): one bus at a time has the name.
#pragma once

#include <memory>
#include <string>

namespace kaveno::ports {
class LinkLock;
}

namespace vsb {

// Empty for a good port name (one path component: not empty, no '/', not "." or ".."),
// otherwise why it is refused.
std::string port_name_problem(const std::string &name);

// Where the link for port name `name` goes (the folder is made when missing); sets `error`
// and returns "" when it cannot be.
std::string port_link_path(const std::string &name, std::string &error);

// Empty when `path` now leads to `device`, otherwise why not.
std::string place_link(const std::string &device, const std::string &path);

void remove_link(const std::string &device, const std::string &path);

// The link of port name `name` to `device`, made under the name's lock and kept while this
// lives: refused while another bus holds the name; a link left by a bus that was killed is
// replaced.
class NameLink {
 public:
  NameLink(const std::string &name, const std::string &device);
  ~NameLink();  // removes the link, then gives the name up
  NameLink(const NameLink &) = delete;
  NameLink &operator=(const NameLink &) = delete;

  const std::string &error() const { return error_; }  // empty once the link is made

 private:
  std::string device_;
  std::string path_;
  std::unique_ptr<kaveno::ports::LinkLock> lock_;
  std::string error_;
};

}  // namespace vsb
