// A bare serial client of the virtual servo bus for its tests: the slave end opened raw,
// packets built with the codec, answers read with a bounded wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vsb::testing {

using Bytes = std::vector<std::uint8_t>;

// A protocol 1.0 packet: `code` is the instruction of a request or the error of a status.
Bytes packet(std::uint8_t id, std::uint8_t code, const Bytes &params = {});
Bytes operator+(Bytes first, const Bytes &second);

inline const Bytes kMarkerPing = {0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB};    // PING id 1
inline const Bytes kMarkerAnswer = {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC};  // its answer

class RawClient {
 public:
  explicit RawClient(const std::string &device);
  ~RawClient();
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The line's speed, one of the termios constants (B57600, ...); 1000000 from the start.
  void set_speed(unsigned speed);
  void send(std::span<const std::uint8_t> bytes);
  // What arrives until `count` bytes are in, the line hangs up or `wait` has passed.
  Bytes receive(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Sends `request` followed by a PING of servo 1 and returns what came before that PING's
  // answer, given that `expected_size` bytes were due; answers are sent in order, so a
  // missing or extra answer shows without waiting for silence.
  Bytes answer_to(const Bytes &request, std::size_t expected_size);
  // True once the other end has hung up, within `wait`.
  bool sees_hang_up(std::chrono::milliseconds wait = std::chrono::seconds(5));

 private:
  int fd_ = -1;
};

}  // namespace vsb::testing
