// Every program prints the project's version for --version, and the servo library's file
// carries it, under the soname that the panel opens.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>

namespace {

struct Output {
  std::string text;  // standard output
  int status = -1;   // exit status, or -1 when it did not exit
};

Output run(const std::string &command) {
  Output output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output.text += buffer;
  const int status = pclose(pipe);
  if (WIFEXITED(status)) output.status = WEXITSTATUS(status);
  return output;
}

struct VersionCase {
  const char *program;
  const char *option;
  const char *name;  // as the program calls itself
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name << ' ' << c.option; }

class ProgramVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ProgramVersion, PrintsTheProjectVersionAndExits) {
  // Without a display: the panel answers before it would need one.
  const VersionCase &c = GetParam();
  const Output output = run(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
                            c.program + "' " + c.option);
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.text, std::string(c.name) + " " + PROJECT_VERSION + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramVersion,
    testing::Values(VersionCase{PROJECT1_PATH, "--version", "servo-test-panel"},
                    VersionCase{SERVO_BUS_PATH, "--version", "servo-bus"},
                    VersionCase{SERVO_BUS_PATH, "-V", "servo-bus"},
                    VersionCase{VIRTUAL_SERVO_BUS_PATH, "--version", "virtual-servo-bus"}));

// The installed manual pages: each carries the version and a date, and names only pages that
// are installed.
TEST(ManualPages, CarryTheVersionAndADateAndNameOnlyInstalledPages) {
  const std::regex heading(
      R"re(\.TH [A-Z-]+ 1 "\d{4}-\d{2}-\d{2}" "servo-test-panel ([0-9.]+)" )re");
  const std::regex reference(R"re(\.BR ([A-Za-z0-9_\\-]+) \(1\))re");
  for (const char *page : {"servo-test-panel", "servo-bus", "virtual-servo-bus"}) {
    const Output text = run(std::string("gzip -dc '") + MAN_PAGES_DIR + "/" + page + ".1.gz'");
    ASSERT_EQ(text.status, 0) << page;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text.text, found, heading))
        << page << ": " << text.text.substr(0, 80);
    EXPECT_EQ(found[1], PROJECT_VERSION) << page;
    for (auto at = std::sregex_iterator(text.text.begin(), text.text.end(), reference);
         at != std::sregex_iterator(); ++at) {
      std::string named = (*at)[1];
      named.erase(std::remove(named.begin(), named.end(), '\\'), named.end());
      EXPECT_TRUE(named == "servo-test-panel" || named == "servo-bus" ||
                  named == "virtual-servo-bus")
          << page << " names " << named << "(1), which is not installed";
    }
  }
}

TEST(ServoLibraryFile, CarriesTheVersionUnderTheSonameThePanelOpens) {
  const std::string path = SERVO_LIBRARY_PATH;
  EXPECT_EQ(path.substr(path.rfind('/') + 1), std::string("libkaveno_x32.so.") + PROJECT_VERSION);
  const Output section = run("readelf -d '" + path + "'");
  ASSERT_EQ(section.status, 0) << section.text;
  EXPECT_NE(section.text.find("Library soname: [libkaveno_x32.so.1]"), std::string::npos)
      << section.text;
}

}  // namespace
