// The latency timer that a USB adapter's driver publishes in the device parameters of its
// port, found by the port's name. Each test registers a port device of its own, as such a
// driver does (Wine's SetupAPI keeps devices as Windows' does), and removes it again.
#include <windows.h>
// windows.h first: SetupAPI's headers rely on it.
#include <devguid.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "servo_bus_fixture.h"
#include "transport.h"
#include "latency_timer_windows.h"

namespace {

using namespace std::chrono_literals;
using kaveno::transport::adapter_latency_timer;

// A present port device whose parameters hold PortName and LatencyTimer.
class PublishedLatencyTimer {
 public:
  PublishedLatencyTimer(const std::string &port_name, DWORD milliseconds)
      : devices_(SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr)) {
    device_.cbSize = sizeof device_;
    if (devices_ == INVALID_HANDLE_VALUE ||
        !SetupDiCreateDeviceInfoA(devices_, "KAVENO_X32_TEST_PORT", &GUID_DEVCLASS_PORTS, nullptr,
                                  nullptr, DICD_GENERATE_ID, &device_) ||
        !SetupDiRegisterDeviceInfo(devices_, &device_, 0, nullptr, nullptr, nullptr)) {
      return;
    }
    registered_ = true;
    HKEY parameters = SetupDiCreateDevRegKeyA(devices_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                              nullptr, nullptr);
    if (parameters == INVALID_HANDLE_VALUE) return;
    ok_ = RegSetValueExA(parameters, "PortName", 0, REG_SZ,
                         reinterpret_cast<const BYTE *>(port_name.c_str()),
                         static_cast<DWORD>(port_name.size() + 1)) == ERROR_SUCCESS &&
          RegSetValueExA(parameters, "LatencyTimer", 0, REG_DWORD,
                         reinterpret_cast<const BYTE *>(&milliseconds),
                         sizeof milliseconds) == ERROR_SUCCESS;
    RegCloseKey(parameters);
  }
  ~PublishedLatencyTimer() {
    if (registered_) SetupDiRemoveDevice(devices_, &device_);
    if (devices_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(devices_);
  }
  PublishedLatencyTimer(const PublishedLatencyTimer &) = delete;
  PublishedLatencyTimer &operator=(const PublishedLatencyTimer &) = delete;

  bool ok() const { return ok_; }

 private:
  HDEVINFO devices_;
  SP_DEVINFO_DATA device_{};
  bool registered_ = false;
  bool ok_ = false;
};

TEST(LatencyTimer, IsFoundByThePortsNameInAnyCase) {
  const PublishedLatencyTimer adapter("COM250", 16);
  ASSERT_TRUE(adapter.ok());
  EXPECT_EQ(adapter_latency_timer("COM250"), 16ms);
  EXPECT_EQ(adapter_latency_timer("com250"), 16ms);
  EXPECT_EQ(adapter_latency_timer("COM25"), 0ms);  // another port: none published
}

TEST(LatencyTimer, CountsFromTheFirstCallOnThePort) {
  vsb::VirtualServoBus bus;
  ASSERT_TRUE(bus.ok()) << bus.error();
  const PublishedLatencyTimer adapter(bus.device_path().substr(4), 16);
  ASSERT_TRUE(adapter.ok());
  for (const std::string &name : {bus.device_path(), bus.device_path().substr(4)}) {
    kaveno::transport::OpenFailure why;
    const auto port = kaveno::transport::open_port(name, kBaud, why);
    ASSERT_NE(port, nullptr) << name;
    EXPECT_EQ(port->latency(), 16ms) << name;
  }
}

}  // namespace
