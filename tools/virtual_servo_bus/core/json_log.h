// Appends one JSON line per received instruction packet to a file, written whole:
// {"t_us":123,"id":1,"instruction":2,"params":[36,2]}
// and one per collision on the half-duplex wire, with the count so far:
// {"t_us":456,"collisions":1}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "virtual_servo_bus.h"

namespace vsb {

std::string json_line(const ReceivedPacket &packet);
std::string collision_line(std::int64_t time_us, std::size_t collisions);

class JsonLog {
 public:
  JsonLog() = default;
  ~JsonLog();
  JsonLog(const JsonLog &) = delete;
  JsonLog &operator=(const JsonLog &) = delete;

  // Empty when `path` is open for appending, otherwise why not.
  std::string open(const std::string &path);
  // Do nothing while not open.
  void append(const ReceivedPacket &packet);
  void append_collision(std::int64_t time_us, std::size_t collisions);

 private:
  void write_line(const std::string &line);

  int fd_ = -1;
};

}  // namespace vsb
