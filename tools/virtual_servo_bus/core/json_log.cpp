/*
 * Formats bus events as JSON text and appends them to a file descriptor that the log owns. The two
 * free functions build a complete line, newline included, and the append methods hand it to a
 * single write call. Until open() has succeeded fd_ stays negative, and the append methods return
 * without formatting anything.
 */
#include "json_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vsb {

std::string json_line(const ReceivedPacket &packet) {
  std::string line = "{\"t_us\":" + std::to_string(packet.time_us) +
                     ",\"id\":" + std::to_string(packet.id) +
                     ",\"instruction\":" + std::to_string(packet.instruction) + ",\"params\":[";
  for (std::size_t i = 0; i < packet.params.size(); ++i) {
    if (i != 0) line += ',';
    // Written as a decimal number, so nothing in the line needs JSON escaping.
    line += std::to_string(packet.params[i]);
  }
  line += "]}\n";
  return line;
}

std::string collision_line(std::int64_t time_us, std::size_t collisions) {
  return "{\"t_us\":" + std::to_string(time_us) + ",\"collisions\":" + std::to_string(collisions) +
         "}\n";
}

JsonLog::~JsonLog() {
  if (fd_ >= 0) close(fd_);
}

std::string JsonLog::open(const std::string &path) {
  // The leading :: is needed because the member open() hides the system call here.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return "cannot open the log " + path + ": " + std::strerror(errno);
  return {};
}

void JsonLog::append(const ReceivedPacket &packet) {
  if (fd_ >= 0) write_line(json_line(packet));
}

void JsonLog::append_collision(std::int64_t time_us, std::size_t collisions) {
  if (fd_ >= 0) write_line(collision_line(time_us, collisions));
}

void JsonLog::write_line(const std::string &line) {
  // O_APPEND writes one line at once; a full disk loses the line, never the bus.
  [[maybe_unused]] const ssize_t written = write(fd_, line.data(), line.size());
}

}  // namespace vsb
