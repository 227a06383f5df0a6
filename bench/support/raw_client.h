// The limit of the machine: a protocol 1.0 client with no library and nothing to spare. It
// writes the request, polls, and reads the answer; no flushing, no resynchronising.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bench {

class RawClient {
 public:
  explicit RawClient(const std::string &device);  // raw 8N1, non-blocking
  ~RawClient();
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool is_open() const { return fd_ >= 0; }

  // Each is true when the servo's well-formed answer came within 100 ms.
  bool read_word(std::uint8_t id, std::uint8_t reg, std::uint16_t &value);
  bool write_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value);
  // SYNC WRITE of `block` to every servo (id 254), which answers nothing.
  bool sync_write(std::span<const std::uint8_t> block);

 private:
  bool send(std::uint8_t id, std::uint8_t instruction, std::span<const std::uint8_t> params);
  // The status packet of `id` with exactly params.size() parameters.
  bool receive(std::uint8_t id, std::span<std::uint8_t> params);

  int fd_ = -1;
};

}  // namespace bench
