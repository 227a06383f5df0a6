// The latency timer of a USB serial adapter on Windows, where its driver publishes one.
#pragma once

#include <chrono>
#include <string_view>

namespace kaveno::transport {

// The LatencyTimer value (milliseconds) in the device parameters of the port whose PortName
// is `port_name` (such as "COM3", any case), found through SetupAPI among the present ports.
// Zero when no such port or value exists (adapters that do not hold bytes back).
std::chrono::milliseconds adapter_latency_timer(std::string_view port_name);

}  // namespace kaveno::transport
