// vsb-host PROGRAM [ARGS...]: runs PROGRAM, a test under Wine, with a control port through
// which it opens and steers virtual servo buses that run here, natively. Each bus, and the
// control channel itself, is a pseudo-terminal that the Wine prefix maps to a COM port; the
// control terminal is readable and writable by this user only. Exits with PROGRAM's status.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bus_commands.h"
#include "control_protocol.h"
#include "wine_ports.h"

extern char **environ;

namespace {

struct ControlTerminal {
  int master = -1;
  int slave = -1;  // kept open, so that the test closing its end never hangs it up
  std::string device;
  std::string port;

  bool open() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) return false;
    device = name;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (fchmod(slave, S_IRUSR | S_IWUSR) != 0) return false;
    port = remote_bus::claim_port(device);
    return !port.empty();
  }
  ~ControlTerminal() {
    if (!port.empty()) remote_bus::release_port(port, device);
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

bool write_all(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Answers requests until the program ends; its wait status.
int serve(ControlTerminal &control, pid_t program) {
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
  remote_bus::BusCommands commands;
  std::string pending;
  for (;;) {
    pollfd entries[2] = {{exited, POLLIN, 0}, {control.master, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) continue;
    if (entries[0].revents != 0) break;
    char bytes[4096];
    const ssize_t count = read(control.master, bytes, sizeof bytes);
    if (count <= 0) continue;
    pending.append(bytes, static_cast<std::size_t>(count));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      write_all(control.master, commands.run(line));
    }
  }
  int status = 0;
  waitpid(program, &status, 0);
  close(exited);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs("usage: vsb-host PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  ControlTerminal control;
  if (!control.open()) {
    std::fprintf(stderr, "vsb-host: no control port in %s\n",
                 remote_bus::dosdevices_folder().c_str());
    return 1;
  }
  setenv(kControlPortVariable, control.port.c_str(), 1);
  pid_t program = 0;
  if (posix_spawnp(&program, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::fprintf(stderr, "vsb-host: cannot start %s\n", argv[1]);
    return 1;
  }
  const int status = serve(control, program);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
