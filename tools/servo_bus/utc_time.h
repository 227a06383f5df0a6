// A moment as the data carries it: UTC, to the millisecond, "2026-05-01T12:34:56.789Z".
#pragma once

#include <chrono>
#include <string>

namespace servo_bus {

std::string utc_time(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

}  // namespace servo_bus
