// Why a port did not open: KV_OpenPortWithError's failure, the system's error and the device
// the name led to, for each way an open fails, and a rate the line does not run.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "held_by_child.h"
#include "runtime_folder.h"
#include "servo_bus_fixture.h"
#include "transport.h"

namespace {

struct Expected {
  int failure;
  int system_error;  // -1: any
  std::string path;  // the device the name led to
};

// Opens `name` and says what came back; the handle, if any, is closed again.
KV_OPEN_ERROR open_error(const char *name, uint32_t baud = kBaud) {
  KV_OPEN_ERROR error;
  std::memset(&error, 0x5A, sizeof error);  // every field must be written
  KV_HANDLE dev = KV_OpenPortWithError(name, baud, &error);
  KV_ClosePort(dev);
  return error;
}

void expect_error(const KV_OPEN_ERROR &error, const Expected &expected, const std::string &what) {
  EXPECT_EQ(error.failure, expected.failure) << what;
  if (expected.system_error >= 0) {
    EXPECT_EQ(error.system_error, expected.system_error)
        << what << ": " << std::strerror(error.system_error);
  }
  EXPECT_EQ(std::string(error.path), expected.path) << what;
  EXPECT_EQ(error.line_baud, 0u) << what;
  EXPECT_EQ(error.highest_baud, 0u) << what;
}

class OpenError : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.ok());
    ASSERT_EQ(mkdir(runtime.port_folder().c_str(), 0700), 0);
    std::ofstream(file) << "not a port";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/nonexistent/pts/99", (runtime.port_folder() + "/COM7").c_str()), 0);
  }

  RuntimeFolder runtime;
  std::string file = runtime.path() + "/file";
  std::string folder = runtime.path() + "/folder";
};

TEST_F(OpenError, SaysWhyEachNameDidNotOpen) {
  const std::string stale_link = runtime.port_folder() + "/COM7";
  const std::string in_a_file = file + "/port";
  const struct {
    const char *what;
    const char *name;
    uint32_t baud;
    Expected expected;
  } cases[] = {
      {"no name", nullptr, kBaud, {KV_OPEN_BAD_ARGUMENT, 0, ""}},
      {"baud 0", "/dev/null", 0, {KV_OPEN_BAD_ARGUMENT, 0, ""}},
      {"empty name", "", kBaud, {KV_OPEN_NOT_A_PORT_NAME, 0, ""}},
      {"the prefix alone", R"(\\.\)", kBaud, {KV_OPEN_NOT_A_PORT_NAME, 0, ""}},
      {"missing path", "/nonexistent/port", kBaud,
       {KV_OPEN_NO_SUCH_PORT, ENOENT, "/nonexistent/port"}},
      {"a folder on the path is a file", in_a_file.c_str(), kBaud,
       {KV_OPEN_NO_SUCH_PORT, ENOTDIR, in_a_file}},
      {"a port-folder link to nothing", "COM7", kBaud, {KV_OPEN_STALE_LINK, ENOENT, stale_link}},
      {"a regular file", file.c_str(), kBaud, {KV_OPEN_NOT_A_SERIAL_PORT, ENOTTY, file}},
      {"a folder", folder.c_str(), kBaud, {KV_OPEN_NOT_A_SERIAL_PORT, EISDIR, folder}},
      {"not a terminal", "/dev/null", kBaud, {KV_OPEN_NOT_A_SERIAL_PORT, ENOTTY, "/dev/null"}},
  };
  for (const auto &c : cases) expect_error(open_error(c.name, c.baud), c.expected, c.what);
}

TEST_F(OpenError, CutsALongPathShortAndEndsItWithNul) {
  const std::string name = "/" + std::string(5000, 'x');
  const KV_OPEN_ERROR error = open_error(name.c_str());
  EXPECT_EQ(error.failure, KV_OPEN_SYSTEM_ERROR);
  EXPECT_EQ(error.system_error, ENAMETOOLONG);
  EXPECT_EQ(std::string(error.path), name.substr(0, sizeof error.path - 1));
}

// Root passes the exclusive flag; the advisory lock holds against it too.
TEST(OpenErrorOfAPort, BusyWhileAnotherProgramHoldsIt) {
  const int lock_and_flag = HeldByChild::kLock | HeldByChild::kExclusive;
  const int flag_alone = geteuid() == 0 ? lock_and_flag : HeldByChild::kExclusive;
  for (const int hold : {int{HeldByChild::kLock}, lock_and_flag, flag_alone}) {
    HeldByChild held(hold);
    ASSERT_TRUE(held.held());
    const KV_OPEN_ERROR error = open_error(held.path().c_str());
    EXPECT_EQ(error.failure, KV_OPEN_BUSY) << "hold " << hold;
    EXPECT_EQ(std::string(error.path), held.path());
  }
}

// The slave end of a pty belongs to its opener, mode 0620: another user may not open it.
TEST(OpenErrorOfAPort, NoPermissionForAnotherUsersTerminal) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_EQ(chmod(name, 0600), 0);
  const bool root = geteuid() == 0;
  const pid_t child = fork();
  if (child == 0) {
    // Root becomes nobody; another user makes the terminal unreadable to itself.
    if (root ? setgid(65534) != 0 || setuid(65534) != 0 : chmod(name, 0) != 0) _exit(100);
    KV_OPEN_ERROR error{};
    const KV_HANDLE dev = KV_OpenPortWithError(name, kBaud, &error);
    const bool as_expected = dev == nullptr && error.failure == KV_OPEN_NO_PERMISSION &&
                             error.system_error == EACCES && std::string(error.path) == name;
    _exit(as_expected ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(slave);
  close(master);
}

TEST(OpenErrorOfAPort, NoFailureAndTheDeviceWhenItOpens) {
  vsb::VirtualServoBus bus;
  ASSERT_TRUE(bus.ok()) << bus.error();
  KV_OPEN_ERROR error;
  std::memset(&error, 0x5A, sizeof error);
  KV_HANDLE dev = KV_OpenPortWithError(bus.device_path().c_str(), kBaud, &error);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(error.failure, 0);
  EXPECT_EQ(error.system_error, 0);
  EXPECT_EQ(std::string(error.path), bus.device_path());
  KV_ClosePort(dev);
  dev = KV_OpenPortWithError(bus.device_path().c_str(), kBaud, nullptr);  // no error asked for
  EXPECT_NE(dev, nullptr);
  KV_ClosePort(dev);
}

// A driver that takes any rate and runs the line at its own: a 16550 whose base clock gives at
// most 115200 baud keeps 9600 when asked for 1000000.
class FixedRateLine final : public kaveno::transport::Transport {
 public:
  FixedRateLine(std::uint32_t line, std::uint32_t highest) : line_(line), highest_(highest) {
    opened(line, {});
  }
  kaveno::transport::IoStatus write(std::span<const std::uint8_t>,
                                    const kaveno::transport::Deadline &) override {
    return kaveno::transport::IoStatus::kDone;
  }
  kaveno::transport::ReadResult read(std::span<std::uint8_t>,
                                     const kaveno::transport::Deadline &) override {
    return {kaveno::transport::IoStatus::kTimedOut, 0};
  }
  void discard_input() override {}
  void set_precise_waits(bool) override {}
  std::uint32_t line_baud() override { return line_; }
  std::uint32_t highest_baud() override { return highest_; }

  std::uint32_t asked = 0;  // the last rate the driver was given

 private:
  bool apply_baud(std::uint32_t baud) override {
    asked = baud;
    return true;
  }
  bool port_gone() override { return false; }

  std::uint32_t line_;
  std::uint32_t highest_;
};

TEST(LineRate, ARateTheLineDoesNotRunIsRefusedWithTheRateItRuns) {
  const struct {
    std::uint32_t line;
    std::uint32_t asked;
    bool kept;
  } cases[] = {
      {9600, 1000000, false},    // the 16550 at its old rate
      {115200, 1000000, false},  // the highest it has
      {1000000, 1000000, true},
      {1029000, 1000000, true},  // within the 3 % a servo tolerates
      {1031000, 1000000, false},
      {0, 1000000, true},  // the driver cannot tell
  };
  for (const auto &c : cases) {
    kaveno::transport::OpenFailure why;
    const auto port = kaveno::transport::keep_if_runs_at(
        std::make_unique<FixedRateLine>(c.line, 115200), c.asked, why);
    EXPECT_EQ(port != nullptr, c.kept) << c.line << " for " << c.asked;
    EXPECT_EQ(why.failure, c.kept ? 0 : KV_OPEN_RATE_NOT_RUN);
    EXPECT_EQ(why.line_baud, c.kept ? 0 : c.line);
    EXPECT_EQ(why.highest_baud, c.kept ? 0 : 115200u);
  }
}

TEST(LineRate, ARateChangeTheLineDoesNotRunIsRefusedAndUndone) {
  FixedRateLine line(9600, 115200);
  EXPECT_FALSE(line.set_baud(1000000));
  EXPECT_EQ(line.baud(), 9600u);
  EXPECT_EQ(line.asked, 9600u) << "the line is given its old rate back";
  EXPECT_TRUE(line.set_baud(9600));
}

}  // namespace
