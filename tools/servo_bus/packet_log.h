// -v: what servo-bus asks of the servo library, said on standard error as the packets on the
// wire, each with the seconds since the port opened. A request as it is sent; an answer as the
// call gave it back (servo-bus sees only the library's C interface, so the answer's packet is
// made again from the id, the error byte and the data the call returned). Says nothing unless
// switched on.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace servo_bus {

class PacketLog {
 public:
  explicit PacketLog(bool on) : on_(on) {}

  bool on() const { return on_; }
  using Time = std::chrono::steady_clock::time_point;

  // "0.000412 > FF FF 01 04 02 19 01 DE", sent `at` (now, unless said after the call).
  void sent(std::uint8_t id, std::uint8_t instruction, std::span<const std::uint8_t> params,
            Time at = std::chrono::steady_clock::now()) const;
  // "0.001398 < FF FF 01 03 00 00 FB"
  void answered(std::uint8_t id, std::uint8_t error, std::span<const std::uint8_t> params) const;
  // What a call that brought no answer back got instead, in words ("nothing: time-out: no
  // answer"), or that it awaited none (a broadcast, a servo that does not answer writes).
  void unanswered(std::uint16_t word) const;
  void nothing_awaited() const;
  // Anything else the port did: "= line at 57600 baud".
  void note(const std::string &what) const;

 private:
  void line(const char *direction, const std::string &what,
            Time at = std::chrono::steady_clock::now()) const;

  bool on_;
  Time start_ = std::chrono::steady_clock::now();
};

}  // namespace servo_bus
