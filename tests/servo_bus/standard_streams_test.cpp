// servo-bus and the descriptors it starts with: closed ones never become the port, and
// output that cannot be written is a failure.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "packet_bytes.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using StandardStreams = ToolTest;

// A serial port with nothing behind it: what servo-bus writes to it is kept.
class ListeningPort {
 public:
  ListeningPort() {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    path_ = ttyname(slave);
    close(slave);
  }
  ~ListeningPort() {
    if (master_ >= 0) close(master_);
  }
  ListeningPort(const ListeningPort &) = delete;
  ListeningPort &operator=(const ListeningPort &) = delete;

  const std::string &path() const { return path_; }
  // Every byte written to the port so far.
  Bytes heard() {
    Bytes bytes;
    std::array<std::uint8_t, 4096> chunk{};
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
      const ssize_t size = read(master_, chunk.data(), chunk.size());
      if (size <= 0) break;
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + size);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string path_;
};

TEST_F(StandardStreams, AClosedStandardDescriptorNeverBecomesThePort) {
  // Standard output closed: the table is not written, and that is a failure.
  const Finished no_output = run_tool({"read", "1", "led", "--port", bus.device_path()},
                                      {.closed = {STDOUT_FILENO}});
  EXPECT_EQ(no_output.status, 1) << no_output.err;
  EXPECT_EQ(no_output.err, "servo-bus: cannot write standard output: Bad file descriptor\n");

  // Standard error or input closed: the port hears the ping and nothing else.
  for (const int closed : {STDERR_FILENO, STDIN_FILENO}) {
    ListeningPort port;
    ASSERT_FALSE(port.path().empty());
    const Finished finished = run_tool({"ping", "9", "--port", port.path()}, {.closed = {closed}});
    EXPECT_EQ(finished.status, 1) << closed;
    EXPECT_EQ(port.heard(), encoded(9, KV_INSTRUCTION_PING, {})) << closed;
  }
}

TEST_F(StandardStreams, HelpAndVersionThatCannotBeWrittenFail) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"scan", "--help"}}) {
    const Finished full = run_tool(args, {.output_file = "/dev/full"});
    EXPECT_EQ(full.status, 1) << args[0];
    EXPECT_EQ(full.err, "servo-bus: cannot write standard output: No space left on device\n")
        << args[0];
  }
}

}  // namespace
}  // namespace servo_bus::testing
