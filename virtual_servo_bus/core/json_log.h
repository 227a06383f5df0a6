// Appends one JSON line per received instruction packet to a file, written whole:
// {"t_us":123,"id":1,"instruction":2,"params":[36,2]}
#pragma once

#include <string>

#include "virtual_servo_bus.h"

namespace vsb {

std::string json_line(const ReceivedPacket &packet);

class JsonLog {
 public:
  JsonLog() = default;
  ~JsonLog();
  JsonLog(const JsonLog &) = delete;
  JsonLog &operator=(const JsonLog &) = delete;

  // Empty when `path` is open for appending, otherwise why not.
  std::string open(const std::string &path);
  void append(const ReceivedPacket &packet);  // does nothing while not open

 private:
  int fd_ = -1;
};

}  // namespace vsb
