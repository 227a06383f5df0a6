#include "parent_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace vsb {

namespace {

// Returns once `fd` has reached its end: the parent wrote nothing, or what it wrote is read
// and dropped.
void wait_for_the_end(int fd) {
  char drained[64];
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const ssize_t size = read(fd, drained, sizeof drained);
    if (size == 0 || (size < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace

std::string end_with_parent(int fd) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    return "--parent-fd " + std::to_string(fd) + ": not an open file descriptor";
  }
  std::thread([fd] {
    wait_for_the_end(fd);
    kill(getpid(), SIGTERM);
  }).detach();
  return "";
}

}  // namespace vsb
