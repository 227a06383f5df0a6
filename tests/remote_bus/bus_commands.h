// The buses a test opened through the control channel, and the requests it sends them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "virtual_servo_bus.h"

namespace remote_bus {

class BusCommands {
 public:
  BusCommands() = default;
  ~BusCommands();  // closes every bus still open
  BusCommands(const BusCommands &) = delete;
  BusCommands &operator=(const BusCommands &) = delete;

  // Carries out one request line (without its newline) and returns the reply line, with
  // its newline.
  std::string run(const std::string &request);

 private:
  struct Bus {
    std::unique_ptr<vsb::VirtualServoBus> bus;
    std::string port;  // its COM port in the Wine prefix
  };

  std::string open(std::istream &arguments);
  std::string steer(Bus &bus, const std::string &verb, std::istream &arguments);
  void close(int number);

  std::map<int, Bus> buses_;
  int next_ = 1;
};

}  // namespace remote_bus
