// A pseudo-terminal held by another process: a child opens its slave end and takes the
// advisory lock, the exclusive flag or both, and keeps them until the object goes.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class HeldByChild {
 public:
  enum Hold { kLock = 1, kExclusive = 2 };

  explicit HeldByChild(int hold) {
    char name[256] = {};
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0 || pipe2(ready, O_CLOEXEC) != 0 ||
        pipe2(release, O_CLOEXEC) != 0) {
      return;
    }
    path_ = name;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);
      hold_until_released(hold, ready[1], release[0]);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    pollfd entry{ready[0], POLLIN, 0};
    char held = 0;
    held_ = child_ > 0 && poll(&entry, 1, 5000) == 1 && read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
  }

  ~HeldByChild() {
    if (release_ >= 0) close(release_);  // the child sees end of file and exits
    if (child_ > 0) waitpid(child_, nullptr, 0);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  HeldByChild(const HeldByChild &) = delete;
  HeldByChild &operator=(const HeldByChild &) = delete;

  bool held() const { return held_; }
  const std::string &path() const { return path_; }

 private:
  // Only system calls here: the child of a process with threads.
  [[noreturn]] void hold_until_released(int hold, int ready, int release) const {
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY);
    const bool held = fd >= 0 && ((hold & kExclusive) == 0 || ioctl(fd, TIOCEXCL) == 0) &&
                      ((hold & kLock) == 0 || flock(fd, LOCK_EX | LOCK_NB) == 0);
    const char byte = held ? 1 : 0;
    if (write(ready, &byte, 1) == 1) {
      char ignored;
      while (read(release, &ignored, 1) > 0) {
      }
    }
    _exit(0);
  }

  int master_ = -1;
  int slave_ = -1;
  int release_ = -1;
  pid_t child_ = -1;
  bool held_ = false;
  std::string path_;
};

// While it lives, this thread lacks CAP_SYS_ADMIN (where it had it), the capability that
// lets root past a terminal's exclusive flag: the flag then holds as for any user.
class WithoutAdminCapability {
 public:
  WithoutAdminCapability() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutAdminCapability() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutAdminCapability(const WithoutAdminCapability &) = delete;
  WithoutAdminCapability &operator=(const WithoutAdminCapability &) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};
