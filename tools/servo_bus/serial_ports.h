// The serial ports of this machine, for servo-bus ports: the system's own (on Linux from
// /sys/class/tty and /dev/serial, on Windows the COM ports the system lists), the buses of the
// user's port folder, and the names that reach each of them. The list in serial_ports_linux.cpp
// and serial_ports_windows.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace servo_bus {

// A name that reaches a port, as --port takes it.
struct PortName {
  std::string name;  // "COM3", "/dev/serial/by-id/usb-FTDI_...", "ttyUSB0"
  // A port-folder link whose bus was killed: servo-bus refuses it.
  bool bus_ended = false;
};

struct SerialPort {
  std::string path;    // "/dev/ttyUSB0", "/dev/pts/3", "COM3"
  std::string driver;  // "ftdi_sio", "cdc_acm", "serial", "pseudo-terminal"; "" unknown
  std::optional<unsigned> latency_ms;  // the adapter's latency timer, where its driver has one
  std::vector<std::string> holders;    // the programs that have it open: "virtual-servo-bus (1234)"
  std::vector<PortName> names;
};

// In the order of their paths.
std::vector<SerialPort> serial_ports();

}  // namespace servo_bus
