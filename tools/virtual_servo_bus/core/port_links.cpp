/*
 * Gives the bus's device a stable path by way of symlinks. NameLink ties the steps together: it
 * checks the name and finds the folder, takes the name's lock, and only then touches the link, so
 * a bus that is refused the lock leaves the holder's link alone. Failures travel as text, with an
 * empty string meaning success.
 */
#include "port_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "port_folder_posix.h"
#include "port_link_lock_posix.h"

namespace vsb {

namespace {

bool leads_to(const std::string &path, const std::string &device) {
  // Room for more than the device path, because readlink cuts long targets silently: with
  // /dev/pts/3, a link to /dev/pts/37 must read as different, not as a match.
  std::vector<char> target(device.size() + 2);
  const ssize_t size = readlink(path.c_str(), target.data(), target.size());
  return size >= 0 && std::string(target.data(), static_cast<std::size_t>(size)) == device;
}

}  // namespace

std::string port_name_problem(const std::string &name) {
  if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) {
    return {};
  }
  return "bad port name '" + name + "': it must be one file name, not . or .., without '/'";
}

std::string port_link_path(const std::string &name, std::string &error) {
  error = port_name_problem(name);
  if (!error.empty()) return {};
  const auto folder = kaveno::ports::make_port_folder();
  if (!folder) {
    error = "cannot use the port folder " + kaveno::ports::port_folder_path() +
            ": it must be a folder of this user that nobody else can write to";
    return {};
  }
  return *folder + "/" + name;
}

std::string place_link(const std::string &device, const std::string &path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link left by an ended bus is found too.
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) return path + " exists and is not a symlink; left alone";
    // ENOENT means the old link vanished in the meantime, which is just as good.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      return "cannot replace " + path + ": " + std::strerror(errno);
    }
  }
  if (symlink(device.c_str(), path.c_str()) != 0) {
    return "cannot make the link " + path + ": " + std::strerror(errno);
  }
  return {};
}

void remove_link(const std::string &device, const std::string &path) {
  if (leads_to(path, device)) unlink(path.c_str());
}

NameLink::NameLink(const std::string &name, const std::string &device) : device_(device) {
  std::string problem;
  const std::string path = port_link_path(name, problem);
  if (path.empty()) {
    error_ = problem;
    return;
  }
  lock_ = std::make_unique<kaveno::ports::LinkLock>(path);
  if (!lock_->held()) {
    error_ = "port name '" + name + "' is in use: " + lock_->error() +
             "; stop that one, or choose another name";
    lock_.reset();
    return;
  }
  error_ = place_link(device, path);
  // Set only on success, so the destructor never tries to remove a link this object did not make.
  if (error_.empty()) path_ = path;
}

NameLink::~NameLink() {
  if (!path_.empty()) remove_link(device_, path_);
}

}  // namespace vsb
