// From a typed port name to the device path.
#include "port_path_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "runtime_folder.h"

namespace {

using kaveno::ports::com_device;
using kaveno::ports::device_path;

struct ComCase {
  const char *name;
  const char *device;  // null: not a COM name
};

// The quotes make leading and trailing spaces visible in the test output.
void PrintTo(const ComCase &c, std::ostream *os) { *os << '"' << c.name << '"'; }

class ComNames : public testing::TestWithParam<ComCase> {};

TEST_P(ComNames, MapToSerialDevices) {
  const auto device = com_device(GetParam().name);
  if (GetParam().device == nullptr) {
    // The message is evaluated only when the check fails, that is when there is a value to
    // dereference.
    EXPECT_FALSE(device.has_value()) << *device;
  } else {
    EXPECT_EQ(device, GetParam().device);
  }
}

// COM numbers start at 1 and ttyS numbers at 0, so COM12 is ttyS11 and COM0 has no device. Letter
// case is ignored, but a leading zero, a sign, a space or a number too large is refused, not
// repaired.
INSTANTIATE_TEST_SUITE_P(
    Table, ComNames,
    testing::Values(ComCase{"COM1", "/dev/ttyS0"}, ComCase{"COM3", "/dev/ttyS2"},
                    ComCase{"com12", "/dev/ttyS11"}, ComCase{"cOm2", "/dev/ttyS1"},
                    ComCase{"COM0", nullptr}, ComCase{"COM", nullptr}, ComCase{"COM03", nullptr},
                    ComCase{"COM-1", nullptr}, ComCase{"COM+1", nullptr},
                    ComCase{"COM3 ", nullptr}, ComCase{" COM3", nullptr},
                    ComCase{"COM3a", nullptr}, ComCase{"COM99999999999", nullptr},
                    ComCase{"CON3", nullptr}, ComCase{"LPT1", nullptr}));

TEST(ComNames, TheOtherWayFromTheDevice) {
  const std::pair<const char *, const char *> devices[] = {
      {"/dev/ttyS0", "COM1"},   {"/dev/ttyS11", "COM12"},  {"/dev/ttyS", nullptr},
      {"/dev/ttyS1x", nullptr}, {"/dev/ttyUSB0", nullptr}, {"ttyS0", nullptr}};
  for (const auto &[device, name] : devices) {
    const auto com = kaveno::ports::com_name(device);
    if (name == nullptr) {
      EXPECT_FALSE(com.has_value()) << device << ": " << *com;
    } else {
      EXPECT_EQ(com, name) << device;
      // The name must lead back to the same device, so the two mappings cannot drift apart.
      EXPECT_EQ(com_device(*com), device);
    }
  }
}

// GoogleTest builds a new fixture for each test, so the port folder is absent until a test calls
// make_port_folder, which must come before link_port.
class DevicePath : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime.ok()); }

  void make_port_folder(mode_t mode) {
    ASSERT_EQ(mkdir(runtime.port_folder().c_str(), 0700), 0);
    // The umask can clear bits of the mode given to mkdir; chmod sets exactly the mode the test
    // asks for.
    ASSERT_EQ(chmod(runtime.port_folder().c_str(), mode), 0);
  }
  // The target need not exist: symlink does not look at it, and device_path is expected to return
  // the path of the link, not its target.
  void link_port(const std::string &name, const std::string &target) {
    ASSERT_EQ(symlink(target.c_str(), (runtime.port_folder() + "/" + name).c_str()), 0);
  }

  RuntimeFolder runtime;
};

// The device prefix goes first. What is left is kept as it is if it holds a slash, mapped if it is
// a COM name, and otherwise put under /dev/. If nothing is left there is no path.
TEST_F(DevicePath, NamesWithoutAPortFolder) {
  EXPECT_EQ(device_path("COM3"), "/dev/ttyS2");
  EXPECT_EQ(device_path("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(device_path(R"(\\.\COM3)"), "/dev/ttyS2");
  EXPECT_EQ(device_path(R"(\\.\ttyACM1)"), "/dev/ttyACM1");
  EXPECT_EQ(device_path("/dev/pts/4"), "/dev/pts/4");
  EXPECT_EQ(device_path("./here"), "./here");
  EXPECT_EQ(device_path(R"(\\.\/dev/ttyUSB1)"), "/dev/ttyUSB1");
  EXPECT_EQ(device_path(" COM3"), "/dev/ COM3");  // no trimming
  EXPECT_EQ(device_path(R"(\\.\)"), std::nullopt);
  EXPECT_EQ(device_path(""), std::nullopt);
}

TEST_F(DevicePath, BareNameGoesThroughTheTrustedPortFolder) {
  make_port_folder(0700);
  link_port("COM3", "/dev/pts/77");
  link_port("bench", "/dev/ttyUSB3");
  const std::string folder = runtime.port_folder();
  EXPECT_EQ(device_path("COM3"), folder + "/COM3");
  EXPECT_EQ(device_path(R"(\\.\COM3)"), folder + "/COM3");
  EXPECT_EQ(device_path("bench"), folder + "/bench");
  // The link COM3 does not match, so the name falls through to the COM mapping, which does ignore
  // case.
  EXPECT_EQ(device_path("com3"), "/dev/ttyS2");  // names are not folded
  EXPECT_EQ(device_path("COM4"), "/dev/ttyS3");
}

// COM5 is a directory here and ".." is one in every folder, so both are resolved as if the port
// folder did not have them.
TEST_F(DevicePath, OnlySymlinksInThePortFolderCount) {
  make_port_folder(0700);
  ASSERT_EQ(mkdir((runtime.port_folder() + "/COM5").c_str(), 0700), 0);
  EXPECT_EQ(device_path("COM5"), "/dev/ttyS4");
  EXPECT_EQ(device_path(".."), "/dev/..");
}

// The link is the same as in the test where it counts; only the folder's mode differs.
TEST_F(DevicePath, AFolderOthersCanWriteIsIgnored) {
  make_port_folder(0777);
  link_port("COM3", "/dev/pts/77");
  EXPECT_EQ(device_path("COM3"), "/dev/ttyS2");
}

// The real folder has mode 0700 and a matching link, so the symlink in the folder's own place is
// the only reason left to ignore it.
TEST_F(DevicePath, ASymlinkedFolderIsIgnored) {
  const std::string real = runtime.path() + "/real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), runtime.port_folder().c_str()), 0);
  ASSERT_EQ(symlink("/dev/pts/77", (real + "/COM3").c_str()), 0);
  EXPECT_EQ(device_path("COM3"), "/dev/ttyS2");
}

}  // namespace
