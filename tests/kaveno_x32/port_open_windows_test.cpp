// Opening ports on Windows: the names a user types reach the port, and no handle is left
// behind. (A port held elsewhere is refused by Windows, share mode 0, but Wine, where these
// tests run, opens it a second time: that case cannot be tested here.)
#include <windows.h>

#include <cctype>
#include <string>

#include "servo_bus_fixture.h"

namespace {

class PortOpen : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.error(); }

  // COM20 or above: the bus's port, without the device prefix.
  std::string port() const { return bus.device_path().substr(4); }

  vsb::VirtualServoBus bus;
};

TEST_F(PortOpen, ByNameWithOrWithoutTheDevicePrefixInAnyCase) {
  expect_reachable(port());
  expect_reachable(R"(\\.\)" + port());
  std::string lower = port();
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  expect_reachable(lower);
}

TEST_F(PortOpen, OpenCloseCyclesLeaveNoHandleOpen) {
  const auto handles = [] {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
  };
  expect_reachable(port());  // the first open loads what stays loaded
  const DWORD before = handles();
  for (int i = 0; i < 200; ++i) {
    KV_HANDLE dev = KV_OpenPort(port().c_str(), kBaud);
    ASSERT_NE(dev, nullptr) << "cycle " << i;
    KV_ClosePort(dev);
    ASSERT_EQ(KV_OpenPort("NUL", kBaud), nullptr);  // a refusal leaks nothing
  }
  EXPECT_EQ(handles(), before);
  expect_reachable(port());
}

TEST_F(PortOpen, SaysWhyAPortDidNotOpen) {
  const struct {
    const char *name;
    int failure;
    const char *path;
  } cases[] = {
      {"", KV_OPEN_NOT_A_PORT_NAME, ""},
      {"COM199", KV_OPEN_NO_SUCH_PORT, R"(\\.\COM199)"},
      {"NUL", KV_OPEN_NOT_A_SERIAL_PORT, R"(\\.\NUL)"},
  };
  for (const auto &c : cases) {
    KV_OPEN_ERROR error{};
    EXPECT_EQ(KV_OpenPortWithError(c.name, kBaud, &error), nullptr) << c.name;
    EXPECT_EQ(error.failure, c.failure) << c.name;
    EXPECT_EQ(std::string(error.path), c.path) << c.name;
  }
  KV_OPEN_ERROR error{};
  KV_HANDLE dev = KV_OpenPortWithError(port().c_str(), kBaud, &error);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(error.failure, 0);
  EXPECT_EQ(std::string(error.path), R"(\\.\)" + port());
  KV_ClosePort(dev);
}

}  // namespace
