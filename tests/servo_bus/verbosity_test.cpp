// -v says on standard error every packet servo-bus sends and what came back, as packets with
// a time stamp; -q leaves only the data and the problems.
#include <fmt/format.h>

#include <regex>

#include "packet_bytes.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using Verbosity = ToolTest;

// A packet as -v shows it: "FF FF 01 02 01 FB".
std::string hex(const Bytes &bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes)
    text += fmt::format("{}{:02X}", text.empty() ? "" : " ", byte);
  return text;
}

// A line of -v: a time stamp in seconds, the direction, then what went or came.
bool has_line(const std::string &text, const std::string &direction, const std::string &what) {
  const std::regex line("(^|\n)[0-9]+\\.[0-9]{6} " + direction + " " + what + "\n");
  return std::regex_search(text, line);
}

TEST_F(Verbosity, VerboseSaysEveryPacketSentAndWhatCameBack) {
  struct Exchange {
    std::vector<std::string> args;
    std::vector<std::pair<const char *, std::string>> lines;  // direction, what
  };
  const Exchange exchanges[] = {
      {{"read", "1", "led"},
       {{">", hex(encoded(1, KV_INSTRUCTION_READ, {25, 1}))}, {"<", hex(encoded(1, 0, {0}))}}},
      {{"ping", "9"},
       {{">", hex(encoded(9, KV_INSTRUCTION_PING))}, {"<", "nothing: time-out: no answer"}}},
      {{"write", "254", "led", "1"},
       {{">", hex(encoded(254, KV_INSTRUCTION_WRITE, {25, 1}))}, {"<", "nothing awaited"}}},
      {{"scan", "--ids", "2-3"},
       {{">", hex(encoded(2, KV_INSTRUCTION_PING))},
        {">", hex(encoded(3, KV_INSTRUCTION_PING))},
        {"<", hex(encoded(3, 0))},
        {">", hex(encoded(3, KV_INSTRUCTION_READ, {0, 3}))}}},
  };
  for (const Exchange &exchange : exchanges) {
    std::vector<std::string> args(exchange.args);
    args.push_back("-v");
    const Finished finished = tool(args);
    for (const auto &[direction, what] : exchange.lines) {
      EXPECT_TRUE(has_line(finished.err, direction, what))
          << exchange.args[0] << ": " << direction << " " << what << " in\n"
          << finished.err;
    }
    EXPECT_FALSE(has(finished.out, " > ")) << "packets on standard output: " << finished.out;
  }
}

TEST_F(Verbosity, QuietLeavesTheDataAndTheProblems) {
  const Finished written = tool({"write", "1", "led", "1", "-q"});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(bus.byte_at(1, 25), 1);
  const Finished read = tool({"-q", "read", "1", "led"});
  EXPECT_TRUE(has(read.out, "     25  led   rw          1        on\n")) << read.out;
  const Finished absent = tool({"read", "9", "led", "--quiet"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err,
            "servo-bus: servo 9: read of 1 byte from register 25: time-out: no answer\n");
  const Finished both = tool({"read", "1", "led", "-q", "-v"});
  EXPECT_EQ(both.status, 2);
  EXPECT_TRUE(has(both.err, "--quiet and --verbose: give one of them")) << both.err;
}

}  // namespace
}  // namespace servo_bus::testing
