/*
 * Marks the parent's pipe close-on-exec and counts the request bytes read from it.
 */
#include "parent_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vsb {

std::string take_parent_pipe(int fd) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    return "--parent-fd " + std::to_string(fd) + ": not an open file descriptor";
  }
  return "";
}

std::optional<std::size_t> parent_requests(int fd) {
  char requests[64];
  for (;;) {
    // Takes at most 64 requests a call; any more stay in the pipe for the next one.
    const ssize_t size = read(fd, requests, sizeof requests);
    if (size > 0) return static_cast<std::size_t>(size);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0 && errno == EAGAIN) return 0;  // a pipe the parent made non-blocking
    return std::nullopt;
  }
}

}  // namespace vsb
