/*
 * Turns a termination signal into an ordinary close of the window. A signal handler may call only
 * async-signal-safe functions, which Qt's are not, so it just writes to a socket pair, and a
 * notifier in the event loop does the closing.
 */
#include "termination_signals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {
namespace {

// The signal handler writes one byte into the first socket; the event loop reads the second.
int signal_sockets[2] = {-1, -1};

void on_termination_signal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signal_sockets[0], &byte, 1);
  errno = saved_errno;
}

bool make_signal_sockets() {
  if (signal_sockets[0] >= 0) return true;
  return socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signal_sockets) == 0;
}

void drain(int socket) {
  char bytes[64];
  while (read(socket, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void close_on_termination_signals(QWidget &window) {
  if (!make_signal_sockets()) return;
  auto *notifier = new QSocketNotifier(signal_sockets[1], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    drain(signal_sockets[1]);
    window.close();
  });

  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action after the first signal; SA_RESTART resumes system
  // calls that it interrupted.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace platform
