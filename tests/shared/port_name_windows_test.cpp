// From a typed port name to the bare device name, and to what the transport opens.
#include "port_name_windows.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char *name;
  const char *device;  // null: nothing is opened
};

class WindowsDeviceNames : public testing::TestWithParam<NameCase> {};

TEST_P(WindowsDeviceNames, LoseThePrefix) {
  const auto device = kaveno::ports::windows_device_name(GetParam().name);
  if (GetParam().device == nullptr) {
    EXPECT_FALSE(device.has_value()) << *device;
  } else {
    EXPECT_EQ(device, GetParam().device);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsDeviceNames,
    testing::Values(NameCase{"COM3", "COM3"}, NameCase{R"(\\.\COM3)", "COM3"},
                    NameCase{"COM10", "COM10"}, NameCase{"com12", "com12"},
                    NameCase{R"(\\.\COM256)", "COM256"},
                    // Used as typed: no trimming, no case change.
                    NameCase{" COM3", " COM3"}, NameCase{"COM3 ", "COM3 "},
                    NameCase{"", nullptr}, NameCase{R"(\\.\)", nullptr}));

TEST(WindowsDevicePath, GetsThePrefixEveryPortFromCom10OnNeeds) {
  EXPECT_EQ(kaveno::ports::win32_device_path("COM3"), R"(\\.\COM3)");
  EXPECT_EQ(kaveno::ports::win32_device_path("COM12"), R"(\\.\COM12)");
}

}  // namespace
