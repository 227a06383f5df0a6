// Project1 as a program: its run path, and a clean exit when SIGINT, SIGTERM or SIGHUP closes its
// window. It runs without LD_LIBRARY_PATH, so it finds the servo library beside itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

extern char **environ;

namespace {

// The address sanitizer's own dlopen hides Project1's run path from the loader.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string dynamic_section(const char *program) {
  const std::string command = std::string("readelf -d '") + program + "'";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  return output;
}

// The install library folder too, unless the build installs without run paths.
#ifdef INSTALL_RUN_PATH
const std::string kRunPath = std::string("$ORIGIN:$ORIGIN/../") + INSTALL_LIBDIR;
#else
const std::string kRunPath = "$ORIGIN";
#endif

TEST(Project1, RunPathIsItsOwnFolderAndTheInstallLibraryFolderNeverTheWorkingFolder) {
  const std::string section = dynamic_section(PROJECT1_PATH);
  ASSERT_NE(section.find("(NEEDED)"), std::string::npos) << "readelf failed:\n" << section;
  EXPECT_EQ(section.find("(RPATH)"), std::string::npos) << section;
  EXPECT_NE(section.find("Library runpath: [" + kRunPath + "]"), std::string::npos) << section;
}

std::string read_file(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// True when the process has a handler for `signal_number` (its SigCgt mask).
bool catches(pid_t pid, int signal_number) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t field = status.find("SigCgt:");
  if (field == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(field + 7), nullptr, 16);
  return (mask >> (signal_number - 1) & 1) != 0;
}

bool loaded_servo_library(pid_t pid) {
  return read_file("/proc/" + std::to_string(pid) + "/maps").find("/bin/libkaveno_x32.so") !=
         std::string::npos;
}

// Polls `condition` until it holds or ten seconds have passed.
bool eventually(const std::function<bool()> &condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Project1Signal : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("LD_LIBRARY_PATH");
    char program[] = PROJECT1_PATH;
    char *argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program, nullptr, nullptr, argv, environ), 0);
  }
  void TearDown() override {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool exited(int &status) {
    exited_ = waitpid(pid_, &status, WNOHANG) == pid_;
    return exited_;
  }

  pid_t pid_ = 0;
  bool exited_ = false;
};

TEST_P(Project1Signal, ClosesTheWindowAndExitsCleanly) {
  ASSERT_TRUE(eventually([&] { return catches(pid_, GetParam()); }));
  if (!kSanitized) {
    EXPECT_TRUE(loaded_servo_library(pid_));
  }
  ASSERT_EQ(kill(pid_, GetParam()), 0);
  int status = 0;
  ASSERT_TRUE(eventually([&] { return exited(status); }));
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, Project1Signal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
