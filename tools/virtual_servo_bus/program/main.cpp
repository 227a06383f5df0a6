// virtual-servo-bus: serves simulated servos on a pseudo-terminal until SIGINT or SIGTERM (or
// until its parent ends, with --parent-fd).
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "own_folder.h"
#include "parent_watch.h"
#include "project_version.h"
#include "virtual_servo_bus.h"

namespace {

// 0 once standard output holds everything written to it, else 1 with the reason.
int flushed_output() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "virtual-servo-bus: cannot write standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

// The signal that came through `signals` (a signalfd), 0 where none could be read.
int signal_taken(int signals) {
  signalfd_siginfo info{};
  if (read(signals, &info, sizeof info) != sizeof info) return 0;
  return static_cast<int>(info.ssi_signo);
}

// Returns when a stop signal comes through `signals` (a signalfd) or the parent's pipe ends;
// meanwhile SIGUSR1 switches the servos' supply off and on, and each byte on the parent's
// pipe is answered with a line "taken" once the bus has taken every byte written to it before.
void serve_until_stopped(vsb::VirtualServoBus &bus, int signals, std::optional<int> parent_fd) {
  std::array<pollfd, 2> fds{{{signals, POLLIN, 0}, {parent_fd.value_or(-1), POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      if (signal_taken(signals) != SIGUSR1) return;
      bus.power_cycle();
    }
    if (fds[1].revents == 0) continue;
    const std::optional<std::size_t> requests = vsb::parent_requests(fds[1].fd);
    if (!requests) return;  // the parent has ended
    bus.wait_until_taken();
    for (std::size_t i = 0; i < *requests; ++i) std::fputs("taken\n", stdout);
    std::fflush(stdout);
  }
}

// Serves the bus of `command` until it is stopped: 0, or 1 when it could not start.
int serve(const vsb::CommandLine &command) {
  // Blocked before the serving thread starts, so that only the signalfd takes them.
  sigset_t stop_signals;  // and SIGUSR1, the power cycle
  sigemptyset(&stop_signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&stop_signals, signal);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  const int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("virtual-servo-bus: signalfd");
    return 1;
  }
  if (command.parent_fd) {
    if (const std::string problem = vsb::take_parent_pipe(*command.parent_fd); !problem.empty()) {
      std::fprintf(stderr, "virtual-servo-bus: %s\n", problem.c_str());
      return 1;
    }
  }

  // The log file is the program's record; memory stays flat however long it serves.
  vsb::BusOptions options = command.options;
  options.keep_received = false;
  vsb::VirtualServoBus bus(options);
  if (!bus.ok()) {
    std::fprintf(stderr, "virtual-servo-bus: %s\n", bus.error().c_str());
    return 1;
  }
  std::printf("%s\n", bus.device_path().c_str());
  std::fflush(stdout);
  serve_until_stopped(bus, signals, command.parent_fd);
  return 0;  // the bus removes its links as it goes
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const vsb::CommandLine command = vsb::parse_command_line(args);
  if (command.action == vsb::CommandLine::Action::kHelp) {
    std::fputs(vsb::kUsage, stdout);
    return flushed_output();
  }
  if (command.action == vsb::CommandLine::Action::kVersion) {
    std::printf("virtual-servo-bus %s\n", project::kVersion);
    return flushed_output();
  }
  if (command.action == vsb::CommandLine::Action::kRefuse) {
    std::fprintf(stderr, "virtual-servo-bus: %s\n(see virtual-servo-bus --help)\n",
                 command.problem.c_str());
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a parent that stopped reading ends no bus
  const int status = serve(command);
  if (!command.remove_on_exit.empty()) {
    vsb::remove_own_folder(command.remove_on_exit, command.options.log_path);
  }
  return status;
}
