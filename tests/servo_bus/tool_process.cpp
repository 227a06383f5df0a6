/*
 * Runs servo-bus as a child process and collects its output and exit status. spawn() prepares
 * arguments, environment and descriptors for both ways of running it: over pipes, held by a
 * RunningTool that run_tool wraps in one call, or on a pseudo-terminal in run_tool_on_terminal.
 * Both then call drain() until the output ends and only after that reap the child. Seeing that end
 * depends on this process closing its own copies of the child's descriptors right after the spawn.
 * Reading stops at a deadline, after which the child is killed and the status stays empty.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>

extern char **environ;

namespace servo_bus::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Each wait counts this anew: wait_for_output and a later finish() have a full 60 seconds each.
constexpr auto kPatience = std::chrono::seconds(60);

// The result points into the strings of `args`, which must outlive it unchanged. Both inserts come
// before the pointers are taken, since they may move the strings. With runner {r, -x} and
// arguments {ping, 1} the order becomes r, -x, the program, ping, 1.
std::vector<char *> argv_of(std::vector<std::string> &args,
                            const std::vector<std::string> &runner) {
  args.insert(args.begin(), SERVO_BUS_PROGRAM);
  args.insert(args.begin(), runner.begin(), runner.end());
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Appends what `fd` has to `text`, waiting up to `wait`; false at its end.
bool drain(int fd, std::string &text, std::chrono::milliseconds wait) {
  pollfd watch{fd, POLLIN, 0};
  // Nothing to read within the wait counts as still open, so callers loop and watch their own
  // deadline.
  if (poll(&watch, 1, static_cast<int>(wait.count())) != 1) return true;
  std::array<char, 4096> chunk{};
  const ssize_t size = read(fd, chunk.data(), chunk.size());
  // A pipe ends with a read of 0, a pseudo-terminal with an error; both count as the end.
  if (size <= 0) return false;
  text.append(chunk.data(), static_cast<std::size_t>(size));
  return true;
}

// Blocks until the child ends and reaps it, so the pid must not be used afterwards. A child ended
// by a signal has no exit status and gives nothing.
std::optional<int> wait_for_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Keeps the equals sign, so PATH=/bin gives "PATH=" and cannot match a longer name. Without one,
// npos + 1 wraps to 0 and the name is empty.
std::string name_of(const std::string &entry) { return entry.substr(0, entry.find('=') + 1); }

// This process's environment without servo-bus's own variables (a test sets those it
// wants), with `added` (NAME=value) in place of its own of those names.
std::vector<std::string> environment_with(const std::vector<std::string> &added) {
  // The added entries go in first and skip the filter below, so a test can still set a SERVO_BUS_
  // variable while inherited ones are dropped.
  std::vector<std::string> environment(added);
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string name = name_of(*entry);
    const bool replaced = std::any_of(
        added.begin(), added.end(), [&](const std::string &item) { return name_of(item) == name; });
    if (!replaced && !name.starts_with("SERVO_BUS_")) environment.push_back(*entry);
  }
  return environment;
}

// Standard input, output and error: descriptors of this process, or a terminal by its path
// that becomes the controlling terminal of the session the program then leads.
struct Streams {
  int in = -1, out = -1, err = -1;
  std::string terminal{};
};

// Returns the child's pid, or -1 when it could not be started. `args` is a copy because argv_of
// extends it. The program is argv[0], taken as a path without a search through PATH, which holds
// for a runner too.
pid_t spawn(std::vector<std::string> args, const Streams &streams, const Launch &launch = {}) {
  std::vector<char *> argv = argv_of(args, launch.runner);
  std::vector<std::string> environment = environment_with(launch.environment);
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (streams.terminal.empty()) {
    // The duplicates do not inherit close-on-exec, so the child keeps these three while the
    // originals close when the program starts.
    posix_spawn_file_actions_adddup2(&actions, streams.in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, streams.out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, streams.err, STDERR_FILENO);
  } else {
    // The session is made first; a terminal its leader opens becomes its controlling one.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams.terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  }
  // File actions run in the order they were added, so the closes come last; earlier, the actions
  // above would fill the descriptors again.
  for (const int fd : launch.closed) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

std::string servo_bus_program() { return SERVO_BUS_PROGRAM; }

Finished run_tool(const std::vector<std::string> &args, const Launch &launch) {
  return RunningTool(args, launch).finish();
}

RunningTool::RunningTool(const std::vector<std::string> &args, const Launch &launch) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // With an output file the pipe is still made, but the child gets no write end of it, so `out_`
  // reads as ended at once and the collected output is empty.
  const int file =
      launch.output_file.empty()
          ? -1
          : open(launch.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = spawn(args, {.in = in, .out = file >= 0 ? file : out[1], .err = err[1]}, launch);
  close(in);
  if (file >= 0) close(file);
  // As long as this process held a write end, the pipes would never read as ended and finish()
  // would run into its deadline.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

RunningTool::~RunningTool() {
  // finish() sets pid_ to -1 once the child is reaped. The check matters because kill with -1
  // addresses every process this one may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

void RunningTool::read_available(std::chrono::milliseconds wait) {
  drain(out_, out_text_, wait);
  // Standard error is emptied along the way without waiting, so a full pipe does not block the
  // child while a test waits for standard output.
  drain(err_, err_text_, std::chrono::milliseconds(0));
}

bool RunningTool::wait_for_output(const std::string &text) {
  const auto deadline = Clock::now() + kPatience;
  while (out_text_.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    read_available(std::chrono::milliseconds(10));
  }
  return true;
}

void RunningTool::signal(int number) const { kill(pid_, number); }

void RunningTool::close_output() {
  close(out_);
  // Marks the descriptor as gone, so finish() skips it and the destructor does not close it twice.
  out_ = -1;
}

Finished RunningTool::finish() {
  Finished finished;
  const auto deadline = Clock::now() + kPatience;
  bool out_open = out_ >= 0, err_open = true;
  while ((out_open || err_open) && Clock::now() < deadline) {
    if (out_open) out_open = drain(out_, out_text_, std::chrono::milliseconds(10));
    if (err_open) err_open = drain(err_, err_text_, std::chrono::milliseconds(0));
  }
  // The result is still empty here: output read so far is not handed over after a time-out.
  if (out_open || err_open) return finished;  // still running: the destructor kills it
  finished.status = wait_for_exit(pid_);
  pid_ = -1;
  finished.out = out_text_;
  finished.err = err_text_;
  return finished;
}

Finished run_tool_on_terminal(const std::vector<std::string> &args, const std::string &keys,
                              const Launch &launch) {
  Finished finished;
  int master = -1, slave = -1;
  std::array<char, 128> terminal{};
  if (openpty(&master, &slave, terminal.data(), nullptr, nullptr) != 0) return finished;
  // openpty sets no close-on-exec flag. The child opens the terminal by its path and must not also
  // hold these two.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  const pid_t pid = spawn(args, {.terminal = terminal.data()}, launch);
  close(slave);
  if (pid < 0) {
    close(master);
    return finished;
  }
  bool typed = keys.empty();
  const auto deadline = Clock::now() + kPatience;
  // The terminal reads as ended (EIO) once the program has closed it.
  while (Clock::now() < deadline && drain(master, finished.out, std::chrono::milliseconds(10))) {
    // Keys wait for the first output, so that they answer a prompt that is already there.
    if (!typed && !finished.out.empty()) {
      typed = write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
  }
  close(master);
  // A killed child yields no status, but unlike in finish() the output read so far is kept.
  if (Clock::now() >= deadline) kill(pid, SIGKILL);
  finished.status = wait_for_exit(pid);
  return finished;
}

}  // namespace servo_bus::testing
