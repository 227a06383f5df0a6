// What the facade and the serving thread share, under one mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "servo.h"
#include "virtual_servo_bus.h"

namespace vsb {

struct Faults {
  std::set<std::uint8_t> silent;
  std::set<std::uint8_t> corrupt_checksum;
  std::vector<std::uint8_t> noise;
  std::chrono::microseconds answer_delay{0};
};

struct BusState {
  mutable std::mutex mutex;
  std::vector<Servo> servos;
  Faults faults;
  Adapter adapter;
  bool keep_received = true;
  std::vector<ReceivedPacket> received;
  std::size_t collisions = 0;  // answers that met other bytes on the wire
};

}  // namespace vsb
