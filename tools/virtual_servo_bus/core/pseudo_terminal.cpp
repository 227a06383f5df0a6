/*
 * Creates the terminal pair, makes the slave end raw and sets an inotify watch on its path to
 * notice clients opening it. open() must succeed before the descriptors and the path are of use;
 * when a later step fails it closes whatever it had opened, and close() resets the descriptors to
 * -1 so that calling it again does nothing.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vsb {

namespace {

bool set_flags(int fd, int fd_flags, int status_flags) {
  return fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | fd_flags) == 0 &&
         fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | status_flags) == 0;
}

bool make_raw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

std::string PseudoTerminal::open() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
  }
  std::array<char, 128> name{};
  const bool ready = set_flags(master_, FD_CLOEXEC, O_NONBLOCK) &&
                     set_flags(slave_, FD_CLOEXEC, 0) && make_raw(slave_) &&
                     ttyname_r(slave_, name.data(), name.size()) == 0;
  if (!ready) {
    // Copied before close(), which may overwrite errno.
    const std::string reason = std::strerror(errno);
    close();
    return "cannot set up the pseudo-terminal: " + reason;
  }
  slave_path_ = name.data();
  // The watch starts after openpty has opened the slave end, so that open is not taken for a
  // client's.
  opens_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (opens_ < 0 || inotify_add_watch(opens_, slave_path_.c_str(), IN_OPEN) < 0) {
    const std::string reason = std::strerror(errno);
    close();
    return "cannot watch the pseudo-terminal: " + reason;
  }
  return {};
}

// Drains the non-blocking descriptor completely, since events left unread would keep it readable
// and wake the next poll at once.
bool PseudoTerminal::take_opens() const {
  alignas(inotify_event) std::array<char, 4096> events{};
  bool opened = false;
  ssize_t size = 0;
  while ((size = read(opens_, events.data(), events.size())) > 0) opened = true;
  return opened;
}

void PseudoTerminal::close() {
  if (opens_ >= 0) ::close(opens_);
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  opens_ = slave_ = master_ = -1;
}

}  // namespace vsb
