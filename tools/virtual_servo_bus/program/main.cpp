// virtual-servo-bus: serves simulated servos on a pseudo-terminal until SIGINT or SIGTERM (or
// until its parent ends, with --parent-fd).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "command_line.h"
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

  // Blocked before the serving thread starts, so that only sigwait below takes them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  if (command.parent_fd) {
    if (const std::string problem = vsb::end_with_parent(*command.parent_fd); !problem.empty()) {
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

  // SIGUSR1 switches the servos' supply off and on; any other signal stops the bus.
  int received = SIGUSR1;
  while (received == SIGUSR1) {
    if (sigwait(&signals, &received) == 0 && received == SIGUSR1) bus.power_cycle();
  }
  return 0;  // the bus removes its links as it goes
}
