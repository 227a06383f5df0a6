// The servos the bus benchmarks talk to: the simulator in-process, reached through the
// servo library or through the raw client. Its serving thread's CPU time stays apart, since
// the benchmarks measure the calling thread only.
#pragma once

#include <kaveno_x32.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raw_client.h"
#include "virtual_servo_bus.h"

namespace bench {

inline constexpr std::uint32_t kBaudRate = 1000000;
inline constexpr std::uint8_t kReturnDelay = 5;
inline constexpr std::uint16_t kGoalPosition = 30;
inline constexpr std::uint16_t kPresentPosition = 36;

// A bus serving `ids` behind `adapter`, every servo set to answer without a return delay (its
// fastest setting: the factory's 500 us would hide the library behind a fixed wait); exits
// with status 1 when it cannot start.
std::unique_ptr<vsb::VirtualServoBus> start_bus(std::vector<std::uint8_t> ids,
                                                vsb::Adapter adapter = {});

// A servo library handle on `device` at 1000000 baud, closed with the object; exits with
// status 1 when the port cannot be opened.
class LibraryPort {
 public:
  explicit LibraryPort(const std::string &device);
  ~LibraryPort() { KV_ClosePort(handle_); }
  LibraryPort(const LibraryPort &) = delete;
  LibraryPort &operator=(const LibraryPort &) = delete;

  KV_HANDLE get() const { return handle_; }

 private:
  KV_HANDLE handle_;
};

// The raw client on `device` at 1000000 baud; exits with status 1 when the port cannot be
// opened.
RawClient open_raw_client(const std::string &device);

// The panel's sync-write block: goal position (2 bytes) of servos 1 to 5.
std::vector<std::uint8_t> goal_block(std::uint16_t goal);

}  // namespace bench
