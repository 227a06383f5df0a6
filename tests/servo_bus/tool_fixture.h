// servo-bus against the virtual servo bus in-process, over its real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>
#include <kaveno_x32.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool_process.h"
#include "virtual_servo_bus.h"

namespace servo_bus::testing {

using Json = nlohmann::json;

// The machine runs the rest of the suite meanwhile: answers get this much more time, so that
// a present servo is never taken for an absent one (timing is measured in bench/). Each
// absent servo costs it too, so scans over many absent ids allow less.
inline const std::string kPatienceMs = "100";
inline const std::string kScanPatienceMs = "20";

class ToolTest : public ::testing::Test {
 protected:
  explicit ToolTest(std::vector<std::uint8_t> ids = {1, 2, 3}) : bus(options(std::move(ids))) {}

  void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.error(); }

  // servo-bus with `args`, on this bus.
  Finished tool(std::vector<std::string> args, const std::string &patience_ms = kPatienceMs) {
    args.insert(args.end(), {"--port", bus.device_path(), "--extra-time", patience_ms});
    return run_tool(args);
  }
  // The same with --json: the document it printed (null when it is not JSON).
  Json tool_json(std::vector<std::string> args, std::optional<int> status = 0,
                 const std::string &patience_ms = kPatienceMs) {
    args.push_back("--json");
    const Finished finished = tool(std::move(args), patience_ms);
    EXPECT_EQ(finished.status, status) << finished.err;
    return Json::parse(finished.out, nullptr, false);
  }

  vsb::VirtualServoBus bus;

 private:
  static vsb::BusOptions options(std::vector<std::uint8_t> ids) {
    vsb::BusOptions options;
    options.ids = std::move(ids);
    return options;
  }
};

// Whether `text` holds `part`, for EXPECT_TRUE with a message.
inline bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

inline std::size_t count_of(const std::vector<vsb::ReceivedPacket> &packets,
                            std::uint8_t instruction) {
  return static_cast<std::size_t>(std::count_if(packets.begin(), packets.end(),
                                                [instruction](const vsb::ReceivedPacket &packet) {
                                                  return packet.instruction == instruction;
                                                }));
}

}  // namespace servo_bus::testing
