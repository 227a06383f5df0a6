// The program through its command line: spawned, read, talked to and stopped by its pid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "raw_client.h"
#include "temporary_folder.h"

// Handed to posix_spawn, so the program runs with the environment of the test.
extern char **environ;

namespace vsb::testing {
namespace {

using std::chrono::milliseconds;
// The limit of a single wait, not of a whole test: next_line starts it anew for each byte.
constexpr milliseconds kPatience(5000);

// The program, its stdout (or `output_file`) and stderr as pipes; killed if a test leaves it
// running.
class Program {
 public:
  // The arguments are taken by value because argv needs writable strings that stay put until the
  // spawn.
  explicit Program(std::vector<std::string> args, const char *output_file = nullptr) {
    // Has to come before argv is filled: inserting moves the strings, and pointers taken earlier
    // would dangle.
    args.insert(args.begin(), VSB_PROGRAM);
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of this program and of others spawned later; a stray
    // copy of a write end would hold back the end of file that the readers wait for. On failure
    // pid_ stays -1 and started() is false.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The actions run in order, so this open replaces the pipe that was just made stdout. No
    // writer is then left on the pipe, and next_line returns an empty string.
    if (output_file != nullptr) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file, O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // posix_spawn returns the error number instead of setting errno, so anything but 0 means no
    // child.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends must go, or reading would not see the end of file when
    // the program ends.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // A pidfd becomes readable when the process ends, which lets poll wait for that with a limit;
    // waitpid offers no timeout.
    if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }

  ~Program() {
    // A pid that has been waited for may already belong to another process, so the signal is sent
    // only while no status has been collected. The waitpid after it leaves no zombie.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, pidfd_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool started() const { return pid_ > 0 && pidfd_ >= 0; }
  void signal(int number) const { kill(pid_, number); }

  // The next line of stdout, without its newline.
  std::string next_line() {
    std::string line;
    // One byte per read, so nothing behind the newline is taken from the next call. At the end of
    // the output, or when patience runs out, the line so far is returned, possibly empty.
    char byte = 0;
    while (readable(out_) && read(out_, &byte, 1) == 1 && byte != '\n') line += byte;
    return line;
  }

  // Everything written to stderr, once the program has ended.
  std::string error_text() {
    std::string text;
    std::array<char, 256> chunk{};
    ssize_t size = 0;
    // Stops at the end of file. While the program still runs there is none, and the call lasts
    // until nothing has come for the whole patience.
    while (readable(err_) && (size = read(err_, chunk.data(), chunk.size())) > 0)
      text.append(chunk.data(), static_cast<std::size_t>(size));
    return text;
  }

  // The exit status once the program ends within the patience; nothing if it does not.
  std::optional<int> exit_status() {
    // The status is kept, as a child can be waited for only once; a second call answers from it.
    if (!status_ && readable(pidfd_)) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) status_ = status;
    }
    // A program killed by a signal gives nothing, just like one still running, since neither has
    // an exit code.
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

 private:
  static bool readable(int fd) {
    // A closed pipe counts as readable as well: poll reports the hang-up and the following read
    // returns 0. A descriptor of -1 is ignored by poll, so the wait runs out and the answer is
    // false.
    pollfd watch{fd, POLLIN, 0};
    return poll(&watch, 1, static_cast<int>(kPatience.count())) == 1;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, pidfd_ = -1;
  // The raw value from waitpid, to be taken apart with the W... macros; empty until the child has
  // been collected.
  std::optional<int> status_;
};

// The parameter is the signal that ends the program, so both signals must lead to the same
// clean-up.
class Lifecycle : public ::testing::TestWithParam<int> {
 protected:
  TemporaryFolder folder;
};

TEST_P(Lifecycle, ServesUntilSignalledThenCleansUp) {
  const std::string link = folder / "servos";
  const std::string log = folder / "bus.log";
  const std::string port = folder.port_folder() + "/COM7";
  Program program({"--ids", "1,3", "--name", "COM7", "--link", link, "--log", log});
  ASSERT_TRUE(program.started());
  // The first line of output is the device path. The links are checked right after it, so they
  // have to be in place before it is printed.
  const std::string device = program.next_line();
  // The streamed text is evaluated only if the check fails; otherwise error_text would wait out
  // its patience on a running program.
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device << program.error_text();
  EXPECT_EQ(what_is_at(port), "-> " + device);
  EXPECT_EQ(what_is_at(link), "-> " + device);
  {
    RawClient client(port);
    EXPECT_EQ(client.answer_to(encoded(3, KV_INSTRUCTION_READ, {36, 2}), 8),
              encoded(3, 0, {0xDC, 0x05}));
    // Servo 2 is not in the list "1,3", so its ping brings nothing, yet the log must have it.
    EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_PING), 0), Bytes{});
  }
  program.signal(GetParam());
  EXPECT_EQ(program.exit_status(), std::optional(0));
  EXPECT_EQ(what_is_at(port), "missing");
  EXPECT_EQ(what_is_at(link), "missing");
  EXPECT_EQ(program.error_text(), "");
  const std::string lines = read_file(log);
  EXPECT_NE(lines.find(",\"id\":3,\"instruction\":2,\"params\":[36,2]}\n"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find(",\"id\":2,\"instruction\":1,\"params\":[]}\n"), std::string::npos) << lines;
  // Two calls of answer_to, each logging its request and the closing ping to servo 1.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
}

// A bus killed with SIGKILL leaves its link, which the next bus of that name replaces.
TEST_F(Lifecycle, ALinkLeftByAKilledBusIsReplaced) {
  const std::string port = folder.port_folder() + "/COM7";
  Program killed({"--name", "COM7"});
  const std::string old_device = killed.next_line();
  ASSERT_EQ(what_is_at(port), "-> " + old_device) << killed.error_text();
  killed.signal(SIGKILL);
  // Also waits until the process is gone, so the next bus meets a dead holder of the name and not
  // a dying one.
  EXPECT_EQ(killed.exit_status(), std::nullopt);  // killed, no exit status
  EXPECT_EQ(what_is_at(port), "-> " + old_device);
  Program next({"--name", "COM7"});
  const std::string device = next.next_line();
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device << next.error_text();
  EXPECT_EQ(what_is_at(port), "-> " + device);
  RawClient client(port);
  EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_PING), 6), encoded(2, 0));
}

INSTANTIATE_TEST_SUITE_P(Signals, Lifecycle, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto &test) { return test.param == SIGTERM ? "Term" : "Int"; });

TEST(ProgramCommandLine, AdapterOptionsReachTheBus) {
  Program program({"--latency", "40", "--echo"});
  const std::string device = program.next_line();
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device << program.error_text();
  RawClient client(device);
  const Bytes ping = encoded(2, KV_INSTRUCTION_PING);
  // Taken before the send, so the time measured can't come out shorter than the real delay.
  const auto sent = std::chrono::steady_clock::now();
  client.send(ping);
  // Within 30 of the 40 ms nothing may arrive, not even the echo.
  EXPECT_EQ(client.receive(1, milliseconds(30)), Bytes{});
  // Twelve bytes: the six of the ping as echo, then the six of the status.
  EXPECT_EQ(client.receive(12), ping + encoded(2, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(40));
}

TEST(ProgramSignals, Usr1SwitchesThePowerOffAndOn) {
  Program program({"--ids", "1"});
  const std::string device = program.next_line();
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device << program.error_text();
  RawClient client(device);
  // The lock at register 47 can't be written back to 0, which makes it a witness: reading 0 later
  // means that the power has been cycled.
  ASSERT_EQ(client.answer_to(encoded(1, KV_INSTRUCTION_WRITE, {47, 1}), 6), encoded(1, 0));
  program.signal(SIGUSR1);
  // The signal is taken on the program's own time: the lock reads 0 once it has been.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Starts as the locked answer so that the loop asks at least once.
  Bytes lock = encoded(1, 0, {1});
  while (lock != encoded(1, 0, {0}) && std::chrono::steady_clock::now() < deadline) {
    lock = client.answer_to(encoded(1, KV_INSTRUCTION_READ, {47, 1}), 7);
  }
  EXPECT_EQ(lock, encoded(1, 0, {0}));
  program.signal(SIGTERM);
  EXPECT_EQ(program.exit_status(), std::optional(0));
}

TEST(ProgramCommandLine, HelpExitsZero) {
  Program program({"--help"});
  EXPECT_NE(program.next_line().find("usage: virtual-servo-bus"), std::string::npos);
  EXPECT_EQ(program.exit_status(), std::optional(0));
}

TEST(ProgramCommandLine, HelpAndVersionThatCannotBeWrittenExitOne) {
  for (const char *option : {"--help", "--version"}) {
    // /dev/full accepts the open and fails writes with "No space left on device", so the exit code
    // depends on the program noticing a failed write.
    Program program({option}, "/dev/full");
    EXPECT_EQ(program.exit_status(), std::optional(1)) << option;
    EXPECT_EQ(program.error_text(),
              "virtual-servo-bus: cannot write standard output: No space left on device\n")
        << option;
  }
}

TEST(ProgramCommandLine, BadArgumentsExitTwoWithAReason) {
  const std::pair<std::vector<std::string>, const char *> refused[] = {
      {{"--ids", "1-300"}, "bad id list '1-300'"},
      {{"--name", "../COM3"}, "bad port name"},
      {{"--frobnicate"}, "unknown argument '--frobnicate'"},
      {{"--latency", "fast"}, "bad latency 'fast'"},
  };
  // Exit code 2 is for a command line that can't be understood, 1 for a start that fails. stdout
  // must stay empty, since a reader takes its first line for the device path.
  for (const auto &[args, reason] : refused) {
    Program program(args);
    EXPECT_EQ(program.exit_status(), std::optional(2)) << args.front();
    EXPECT_NE(program.error_text().find(reason), std::string::npos) << args.front();
    EXPECT_EQ(program.next_line(), "");
  }
}

TEST(ProgramCommandLine, FailedStartExitsOneWithAReason) {
  TemporaryFolder folder;
  write_file(folder / "taken", "a regular file");
  // Both command lines are well formed; what they refer to is unusable, hence 1 and not 2.
  const std::pair<std::vector<std::string>, const char *> failed[] = {
      {{"--link", folder / "taken"}, "not a symlink"},
      {{"--parent-fd", "999"}, "--parent-fd 999: not an open file descriptor"},
  };
  for (const auto &[args, reason] : failed) {
    Program program(args);
    EXPECT_EQ(program.exit_status(), std::optional(1)) << args.front();
    EXPECT_NE(program.error_text().find(reason), std::string::npos) << args.front();
  }
  EXPECT_EQ(read_file(folder / "taken"), "a regular file");
}

// The parent keeps the write end of a pipe; the bus ends, links and all, when it closes, as
// it does when the parent ends however it ends.
TEST(ProgramLifecycle, EndsWhenItsParentsPipeEnds) {
  TemporaryFolder folder;
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  // Clears close-on-exec on the read end alone. If the program inherited the write end as well, it
  // would keep its own pipe open and not see it end.
  ASSERT_EQ(fcntl(pipe_ends[0], F_SETFD, 0), 0);  // only the read end reaches the program
  const std::string link = folder / "servos";
  Program program({"--parent-fd", std::to_string(pipe_ends[0]), "--link", link});
  close(pipe_ends[0]);
  const std::string device = program.next_line();
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device << program.error_text();
  EXPECT_EQ(what_is_at(link), "-> " + device);
  // A byte is a question, answered with "taken"; just the end of file ends the bus, as the ping
  // after it shows.
  ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);  // what the parent writes is no end
  EXPECT_EQ(program.next_line(), "taken");
  EXPECT_EQ(RawClient(device).answer_to(encoded(1, KV_INSTRUCTION_PING), 6), encoded(1, 0));
  close(pipe_ends[1]);
  EXPECT_EQ(program.exit_status(), std::optional(0));
  EXPECT_EQ(what_is_at(link), "missing");
  EXPECT_EQ(program.error_text(), "");
}

// A broadcast gets no answer, so its writer cannot tell when the bus has logged it: the
// parent asks through its pipe, one byte for each answer.
TEST(ProgramLifecycle, SaysWhenItHasTakenWhatWasWritten) {
  TemporaryFolder folder;
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(pipe_ends[0], F_SETFD, 0), 0);
  const std::string log = folder / "bus.log";
  Program program({"--parent-fd", std::to_string(pipe_ends[0]), "--log", log});
  close(pipe_ends[0]);
  const std::string device = program.next_line();
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device << program.error_text();
  RawClient client(device);
  // A hundred rounds, because an answer given too early would depend on timing and could slip
  // through a single one.
  for (int round = 1; round <= 100; ++round) {
    ASSERT_TRUE(client.send(encoded(254, KV_INSTRUCTION_WRITE, {25, 1})));
    ASSERT_EQ(write(pipe_ends[1], "?", 1), 1);
    ASSERT_EQ(program.next_line(), "taken");
    const std::string lines = read_file(log);
    // The packets go out through send, which leaves no closing ping in the log, so there is one
    // line per round, already in the file when "taken" is read.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), round);
  }
  // Two bytes in one write may reach the program in one read; it still owes a line for each.
  ASSERT_EQ(write(pipe_ends[1], "??", 2), 2);
  EXPECT_EQ(program.next_line(), "taken");
  EXPECT_EQ(program.next_line(), "taken");
  close(pipe_ends[1]);
  EXPECT_EQ(program.exit_status(), std::optional(0));
}

// Its own folder goes with the bus, the log and link in it too; anything else in it stays.
TEST_P(Lifecycle, RemovesItsOwnFolderOnExit) {
  // The second round puts a foreign file into the folder, which then has to survive along with it,
  // while the log and the link go in both.
  for (const bool holds_more : {false, true}) {
    const std::string own = folder / (holds_more ? "shared" : "own");
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    if (holds_more) write_file(own + "/notes", "the user's");
    // The folder is given with a trailing slash and the paths in it without a doubled one, so the
    // two spellings must be taken for the same folder.
    Program program({"--link", own + "/COM3", "--log", own + "/bus.jsonl", "--remove-on-exit",
                     own + "/"});
    ASSERT_EQ(program.next_line().rfind("/dev/pts/", 0), 0u) << program.error_text();
    EXPECT_EQ(what_is_at(own + "/bus.jsonl"), "file");
    program.signal(GetParam());
    EXPECT_EQ(program.exit_status(), std::optional(0));
    EXPECT_EQ(what_is_at(own), holds_more ? "folder" : "missing");
    EXPECT_EQ(what_is_at(own + "/bus.jsonl"), "missing");
    EXPECT_EQ(what_is_at(own + "/COM3"), "missing");
    if (holds_more) {
      EXPECT_EQ(read_file(own + "/notes"), "the user's");
    }
  }
}

}  // namespace
}  // namespace vsb::testing
