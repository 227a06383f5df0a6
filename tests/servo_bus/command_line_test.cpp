// servo-bus's command line: bad arguments refused with status 2 before anything is sent,
// help for every command, the port and its errors.
#include "runtime_folder.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using ToolCommandLine = ToolTest;

struct Refusal {
  std::vector<std::string> args;
  const char *reason;
};

const Refusal kRefusals[] = {
    {{}, "A subcommand is required"},
    {{"bogus"}, "A subcommand is required"},
    {{"ping"}, "ID is required"},
    {{"ping", "254"}, "'254' is not a servo id 0-253"},
    {{"ping", "300"}, "'300' is not a servo id 0-253"},
    {{"ping", "-1"}, "'-1' is not a servo id"},
    {{"ping", "1x"}, "'1x' is not a servo id"},
    {{"ping", "1", "--baud", "300"}, "'300' is not a baud rate these servos take"},
    {{"ping", "1", "--extra-time", "5000"}, "--extra-time: Value 5000 not in range 0 to 1000"},
    {{"ping", "1", "2"}, "The following argument was not expected: 2"},
    {{"read", "1", "speed"}, "'speed' is neither a register name"},
    {{"read", "1", "50"}, "nor an address 0-49"},
    {{"read", "1", "goal_position", "0"}, "'0' is not a byte count 1 to 20"},
    {{"read", "1", "48", "3"}, "'3' is not a byte count 1 to 2"},
    {{"write", "1", "goal_position", "4096"},
     "'4096' is out of range for goal_position: 0 to 4095"},
    {{"write", "1", "led", "-1"}, "'-1' is out of range for led"},
    {{"write", "1", "min_voltage", "49"}, "out of range for min_voltage: 50 to 250"},
    {{"write", "1", "present_position", "5"}, "present_position is read only"},
    {{"write", "1", "31", "1"}, "register 31 is byte 2 of goal_position"},
    {{"write", "1", "10", "1"}, "register 10 is a spare byte"},
    {{"write", "1", "id", "7"}, "set-id changes the id"},
    {{"write", "1", "baud_rate", "3"}, "set-baud changes the baud rate"},
    {{"write", "255", "led", "1"}, "'255' is not a servo id 0-253 or 254"},
    {{"dump", "254"}, "not a servo id 0-253"},
    {{"scan", "--baud", "115"}, "'115' is not a baud rate"},
    {{"scan", "--baud", "all,9600"}, "'all' is not a baud rate"},
    {{"scan", "--ids", "1-300"}, "bad id list '1-300'"},
    {{"watch", "1", "--count", "0"}, "--count: Value 0 not in range 1 to 1000000"},
    {{"watch", "1", "31"}, "register 31 is not the first byte of a register"},
    {{"watch", "1,1"}, "repeats id 1"},
    {{"set-id", "1", "1"}, "NEW is OLD"},
    {{"set-id", "1", "254"}, "'254' is not a servo id 0-253"},
    {{"set-baud", "1", "300"}, "'300' is not a baud rate"},
    {{"torque", "1", "maybe"}, "STATE: maybe not in {on,off}"},
    {{"reset", "1"}, "give --yes"},
};

TEST_F(ToolCommandLine, BadArgumentsExitTwoWithAReasonAndNothingSent) {
  for (const Refusal &refusal : kRefusals) {
    const Finished finished = tool(refusal.args);
    const std::string what = refusal.args.empty() ? "(none)" : refusal.args.front();
    EXPECT_EQ(finished.status, 2) << what << ": " << finished.err;
    EXPECT_TRUE(has(finished.err, refusal.reason)) << what << ": " << finished.err;
    EXPECT_TRUE(has(finished.err, "Run with --help")) << what << ": " << finished.err;
    EXPECT_EQ(finished.out, "") << what;
  }
  EXPECT_TRUE(bus.received().empty());
}

TEST_F(ToolCommandLine, HelpForEveryCommand) {
  const char *commands[] = {"scan",  "ping",   "read",     "write",  "dump",
                            "watch", "set-id", "set-baud", "torque", "reset"};
  const Finished top = run_tool({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char *command : commands) {
    EXPECT_TRUE(has(top.out, std::string("  ") + command)) << command;
    const Finished help = run_tool({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_TRUE(has(help.out, std::string("Usage: servo-bus ") + command)) << help.out;
    EXPECT_TRUE(has(help.out, "--port")) << command;
    EXPECT_TRUE(has(help.out, "--json")) << command;
  }
}

TEST_F(ToolCommandLine, APortThatCannotBeOpenedIsABusError) {
  const Finished finished = run_tool({"ping", "1", "--port", "/nonexistent/port"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "cannot open port '/nonexistent/port'")) << finished.err;
  const Finished json = run_tool({"ping", "1", "--port", "/dev/null", "--json"});
  EXPECT_EQ(json.status, 1);
  const Json document = Json::parse(json.out, nullptr, false);
  EXPECT_EQ(document["ok"], false);
  EXPECT_TRUE(has(document["error"], "cannot open port '/dev/null'")) << json.out;
}

TEST(DefaultPort, IsCom3ThroughTheUsersPortFolder) {
  RuntimeFolder runtime;  // the port folder of this test alone
  ASSERT_TRUE(runtime.ok());
  vsb::BusOptions options;
  options.name = "COM3";
  vsb::VirtualServoBus bus(options);
  ASSERT_TRUE(bus.ok()) << bus.error();
  const Finished finished = run_tool({"ping", "4", "--extra-time", kPatienceMs});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(has(finished.out, " 4  1000000     29        36  none\n")) << finished.out;
}

}  // namespace
}  // namespace servo_bus::testing
