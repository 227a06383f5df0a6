// From a typed port name to the Win32 device name.
#include "windows_port_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char *name;
  const char *device;  // null: nothing is opened
};

class Win32DeviceNames : public testing::TestWithParam<NameCase> {};

TEST_P(Win32DeviceNames, GetThePrefixOnce) {
  const auto device = kaveno::ports::win32_device_name(GetParam().name);
  if (GetParam().device == nullptr) {
    EXPECT_FALSE(device.has_value()) << *device;
  } else {
    EXPECT_EQ(device, GetParam().device);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Win32DeviceNames,
    testing::Values(NameCase{"COM3", R"(\\.\COM3)"}, NameCase{R"(\\.\COM3)", R"(\\.\COM3)"},
                    NameCase{"COM10", R"(\\.\COM10)"}, NameCase{"com12", R"(\\.\com12)"},
                    NameCase{R"(\\.\COM256)", R"(\\.\COM256)"},
                    // Used as typed: no trimming, no case change.
                    NameCase{" COM3", R"(\\.\ COM3)"}, NameCase{"COM3 ", R"(\\.\COM3 )"},
                    NameCase{"", nullptr}, NameCase{R"(\\.\)", nullptr}));

}  // namespace
