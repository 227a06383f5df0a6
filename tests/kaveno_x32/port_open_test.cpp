// Opening ports: names, exclusive access and no leaks (refused names are in the bad-input table).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime_folder.h"
#include "servo_bus_fixture.h"

namespace {

// The bus is named COM3 in a port folder of the test's own, and also has a link of its own.
class PortOpen : public testing::Test {
 protected:
  vsb::BusOptions options() const {
    vsb::BusOptions bus_options;
    bus_options.name = "COM3";
    bus_options.link = link;
    return bus_options;
  }

  void SetUp() override {
    ASSERT_TRUE(runtime.ok());
    ASSERT_TRUE(bus.ok()) << bus.error();
  }

  RuntimeFolder runtime;
  std::string link = runtime.path() + "/servo-link";
  vsb::VirtualServoBus bus{options()};
};

TEST_F(PortOpen, ByDevicePathLinkAndPortName) {
  expect_reachable(bus.device_path());
  expect_reachable(link);
  expect_reachable("COM3");
  expect_reachable(R"(\\.\COM3)");
  expect_reachable(R"(\\.\)" + bus.device_path());
}

TEST_F(PortOpen, OneHandleAtATime) {
  KV_HANDLE first = KV_OpenPort("COM3", kBaud);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(KV_OpenPort("COM3", kBaud), nullptr);
  EXPECT_EQ(KV_OpenPort(bus.device_path().c_str(), kBaud), nullptr);
  EXPECT_NE(KV_Active(first), 0);  // the refused opener left the holder alone
  KV_ClosePort(first);
  expect_reachable("COM3");
}

TEST_F(PortOpen, ExclusiveFlagLastsExactlyWhileOpen) {
  // The bus keeps the terminal open, so the flag would outlive a handle that left it set.
  const int watcher = open(bus.device_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  int exclusive = -1;
  KV_HANDLE dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
  ASSERT_NE(dev, nullptr);
  ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  KV_ClosePort(dev);
  ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  close(watcher);
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator{}));
}

TEST_F(PortOpen, ThousandOpenCloseCyclesLeaveNoDescriptorOpen) {
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    KV_HANDLE dev = KV_OpenPort("COM3", kBaud);
    ASSERT_NE(dev, nullptr) << "cycle " << i;
    KV_ClosePort(dev);
    ASSERT_EQ(KV_OpenPort(runtime.path().c_str(), kBaud), nullptr);  // a refusal leaks nothing
  }
  EXPECT_EQ(open_descriptors(), before);
  expect_reachable("COM3");
}

}  // namespace
