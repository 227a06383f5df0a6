// A problem as the user is told it: what went wrong, and what to do about it.
#pragma once

#include <string>

namespace servo_bus {

struct Problem {
  std::string what;  // "cannot open port 'COM3' (/dev/ttyS2): no such file"
  // "start a simulated bus: virtual-servo-bus --name COM3 &"; empty where there is nothing to
  // suggest, as in {what}.
  std::string next_step = {};
};

}  // namespace servo_bus
