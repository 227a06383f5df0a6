// The limit of the machine: a protocol 1.0 client with no library and nothing to spare. It
// writes the request, polls, and reads the answer; no flushing, no resynchronising.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bench {

class RawClient {
 public:
  // Opens `device` raw 8N1, non-blocking; exits with status 1 when it cannot.
  explicit RawClient(const std::string &device);
  ~RawClient();
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  // Each waits up to 100 ms for room to send and for each part of the answer, and is true
  // when the servo's well-formed answer came.
  bool read_word(std::uint8_t id, std::uint8_t reg, std::uint16_t &value);
  bool write_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value);
  // SYNC WRITE of `block` to every servo (id 254), which answers nothing: true once sent.
  bool sync_write(std::span<const std::uint8_t> block);

 private:
  bool send(std::uint8_t id, std::uint8_t instruction, std::span<const std::uint8_t> params);
  // The status packet of `id` with exactly params.size() parameters.
  bool receive(std::uint8_t id, std::span<std::uint8_t> params);

  int fd_ = -1;
};

}  // namespace bench
