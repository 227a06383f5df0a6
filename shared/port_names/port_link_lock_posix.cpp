#include "port_link_lock_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kaveno::ports {

namespace {

// A lock on the whole file, for the open file description (not the process), so that two
// buses in one process keep each other out as two processes do.
flock whole_file(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The process id the holder wrote, for the message; "" when the file holds none.
std::string holder_of(int fd) {
  char text[16] = {};
  const ssize_t size = pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, size > 0 ? static_cast<std::size_t>(size) : 0);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return pid;
}

// Whether `fd` is still the file at `path`: the last holder removes it before it lets go.
bool still_at(int fd, const std::string &path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::string link_lock_path(const std::string &link) {
  const std::size_t slash = link.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return link.substr(0, name) + "." + link.substr(name) + ".lock";
}

std::optional<bool> link_held(const std::string &link) {
  const int fd = open(link_lock_path(link).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  flock lock = whole_file(F_WRLCK);  // asked, not taken: a bus starting meanwhile still gets it
  const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

LinkLock::LinkLock(const std::string &link) : path_(link_lock_path(link)) {
  for (;;) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error_ = "cannot make the lock file " + path_ + ": " + std::strerror(errno);
      return;
    }
    flock lock = whole_file(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const std::string holder = holder_of(fd);
      close(fd);
      error_ = "another virtual-servo-bus" + (holder.empty() ? "" : " (process " + holder + ")") +
               " holds it";
      return;
    }
    if (still_at(fd, path_)) {
      fd_ = fd;
      break;
    }
    close(fd);  // its holder removed it meanwhile: the next one is the lock now
  }
  // The process id, for the message of a bus refused; the lock holds without it.
  const std::string pid = std::to_string(getpid()) + "\n";
  [[maybe_unused]] const bool written =
      ftruncate(fd_, 0) == 0 && pwrite(fd_, pid.data(), pid.size(), 0) > 0;
}

LinkLock::~LinkLock() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  close(fd_);
}

}  // namespace kaveno::ports
