// A bare protocol 1.0 client of a serial device, with no library: the port opened raw at
// 1000000 baud, packets built and checked by the codec. The virtual servo bus's tests send and
// receive bytes through it; the benchmarks measure the servo library against its transactions,
// the limit of the machine: write, poll, read; no flushing, no resynchronising.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "packet_bytes.h"

class RawClient {
 public:
  // Opens `device` raw 8N1, non-blocking; is_open() says whether it could (errno says why not).
  explicit RawClient(const std::string &device);
  ~RawClient();
  RawClient(RawClient &&other) noexcept;
  RawClient &operator=(RawClient &&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // The line's speed, one of the termios constants (B57600, ...); 1000000 from the start.
  void set_speed(unsigned speed);

  // Bytes as they are. Each wait for room to send lasts up to 100 ms; false when they could
  // not all be sent.
  bool send(std::span<const std::uint8_t> bytes);
  // What arrives until `count` bytes are in, the line hangs up or `wait` has passed.
  Bytes receive(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Sends `request` followed by a PING of servo 1 and returns what came before that PING's
  // answer, given that `expected_size` bytes were due; answers are sent in order, so a
  // missing or extra answer shows without waiting for silence.
  Bytes answer_to(const Bytes &request, std::size_t expected_size);
  // True once the other end has hung up, within `wait`.
  bool sees_hang_up(std::chrono::milliseconds wait = std::chrono::seconds(5));

  // Transactions: each waits up to 100 ms for room to send and for the answer, and is true
  // when the servo's well-formed answer came.
  bool read_word(std::uint8_t id, std::uint8_t reg, std::uint16_t &value);
  bool write_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value);
  // SYNC WRITE of `block` to every servo (the broadcast id), which answers nothing: true once
  // sent.
  bool sync_write(std::span<const std::uint8_t> block);

 private:
  bool send_packet(std::uint8_t id, std::uint8_t instruction,
                   std::span<const std::uint8_t> params);
  // The status packet of `id` with exactly params.size() parameters, copied to `params`.
  bool receive_status(std::uint8_t id, std::span<std::uint8_t> params);
  // Reads into `into` until it is full, the line hangs up or `deadline` has passed; returns
  // how many bytes came.
  std::size_t read_until(std::span<std::uint8_t> into,
                         std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
};
