// A port name's link in the port folder is kept by the bus that made it, under a lock on a
// file beside it (.NAME.lock, holding the bus's process id) for as long as that bus lives.
// So a second bus cannot take a name in use, a link whose bus was killed is known as stale
// and replaced, and a program that opens ports can refuse a name that leads to a terminal
// no bus holds any more (whatever now has that pseudo-terminal's number).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kaveno::ports {

// The lock file of the link at `link`: ".NAME.lock" in the same folder.
std::string link_lock_path(const std::string &link);

// Whether a bus holds the link at `link`: nothing when no lock file is there (a link made by
// hand, or none at all).
std::optional<bool> link_held(const std::string &link);

// The lock of one link, held while this lives (only one per link on the machine).
class LinkLock {
 public:
  // Takes the lock of `link`; when another process holds it, or the file cannot be made,
  // held() is false and error() says why.
  explicit LinkLock(const std::string &link);
  ~LinkLock();  // removes the lock file and gives the lock up
  LinkLock(const LinkLock &) = delete;
  LinkLock &operator=(const LinkLock &) = delete;

  bool held() const { return fd_ >= 0; }
  const std::string &error() const { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace kaveno::ports
