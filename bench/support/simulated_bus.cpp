/*
 * Sets up what a bus benchmark needs: a running simulator, a client of either kind on a device
 * path, and the block to send. A simulator or port that cannot be opened ends the process with a
 * message, so callers do not check for failure.
 */
#include "simulated_bus.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

std::unique_ptr<vsb::VirtualServoBus> start_bus(std::vector<std::uint8_t> ids,
                                                vsb::Adapter adapter) {
  vsb::BusOptions options;
  // Copied rather than moved, because the loop below still reads ids.
  options.ids = ids;
  options.adapter = adapter;
  auto bus = std::make_unique<vsb::VirtualServoBus>(options);
  if (!bus->ok()) {
    std::fprintf(stderr, "cannot start the virtual servo bus: %s\n", bus->error().c_str());
    std::exit(1);
  }
  for (std::uint8_t id : ids) bus->poke_byte(id, kReturnDelay, 0);
  return bus;
}

LibraryPort::LibraryPort(const std::string &device)
    : handle_(KV_OpenPort(device.c_str(), kBaudRate)) {
  if (handle_ == nullptr) {
    std::fprintf(stderr, "the servo library cannot open %s\n", device.c_str());
    std::exit(1);
  }
}

RawClient open_raw_client(const std::string &device) {
  RawClient client(device);
  if (!client.is_open()) {
    std::fprintf(stderr, "the raw client cannot open %s: %s\n", device.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  return client;
}

std::vector<std::uint8_t> goal_block(std::uint16_t goal) {
  // Register and bytes per servo, then id, low byte and high byte for each: 2 + 5 * 3 = 17 bytes.
  // A goal of 2047 (0x07FF) goes out as FF 07.
  std::vector<std::uint8_t> block{static_cast<std::uint8_t>(kGoalPosition), 2};
  for (std::uint8_t id = 1; id <= 5; ++id) {
    block.insert(block.end(), {id, static_cast<std::uint8_t>(goal & 0xFF),
                               static_cast<std::uint8_t>(goal >> 8)});
  }
  return block;
}

}  // namespace bench
