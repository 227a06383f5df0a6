// servo-bus.exe under Wine against the native virtual servo bus, a COM port of the Wine prefix:
// the commands with their output redirected, where it writes plain lines ending in CRLF, and
// in a console of its own, where watch draws its live table, q ends it and so does Ctrl+C.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "registers.h"
#include "virtual_servo_bus.h"
#include "tool_process_windows.h"

namespace servo_bus::testing {
namespace {

using Json = nlohmann::json;
namespace sr = servo_registers;

// Answers get this much more time on a loaded machine, so that a present servo is never
// taken for an absent one (timing is measured in bench/); scans over absent ids allow less.
const std::string kPatienceMs = "100";
const std::string kScanPatienceMs = "20";
// Stands for the bus's port name (COM20 or above) in a case's arguments.
const std::string kBus = "BUS";

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Plain lines as a Windows program writes them into a file or a pipe: every line ends in
// CRLF, and there is no escape code and no carriage return that redraws a line.
::testing::AssertionResult plain_lines(const std::string &text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool cr = text[at] == '\r';
    if (text[at] == '\x1b' || (cr && text.compare(at, 2, "\r\n") != 0) ||
        (text[at] == '\n' && (at == 0 || text[at - 1] != '\r'))) {
      return ::testing::AssertionFailure() << "not a plain line at " << at << ": " << text;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

class WindowsTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.error(); }

  // COM20 or above, without the device prefix.
  std::string port() const { return bus.device_path().substr(4); }

  // `args` with the bus's port name in place of kBus, and the patience.
  std::vector<std::string> arguments(std::vector<std::string> args,
                                     const std::string &patience_ms = kPatienceMs) const {
    for (std::string &arg : args) {
      if (const auto at = arg.find(kBus); at != std::string::npos)
        arg.replace(at, kBus.size(), port());
    }
    args.insert(args.end(), {"--extra-time", patience_ms});
    return args;
  }

  // Until the bus has received a request: the program has the port and is at work.
  bool wait_for_requests() const {
    for (int i = 0; i < 3000; ++i) {
      if (!bus.received().empty()) return true;
      Sleep(20);
    }
    return false;
  }

  vsb::VirtualServoBus bus;
};

struct ToolCase {
  std::string name{};
  std::function<void(vsb::VirtualServoBus &)> prepare{};  // none: servos 1 to 5 as they start
  std::vector<std::string> args{};
  int status = 0;
  std::vector<std::string> out{};  // parts of standard output, with LF line ends
  std::vector<std::string> err{};  // parts of standard error
  std::function<void(vsb::VirtualServoBus &, const std::string &out)> check{};  // what else
};

void PrintTo(const ToolCase &c, std::ostream *out) { *out << c.name; }

class Commands : public WindowsTool, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(Commands, GiveTheirOutputAndStatus) {
  const ToolCase &c = GetParam();
  if (c.prepare) c.prepare(bus);
  const bool scan = std::ranges::find(c.args, "scan") != c.args.end();
  const Finished finished = run_tool(arguments(c.args, scan ? kScanPatienceMs : kPatienceMs));
  EXPECT_EQ(finished.status, c.status) << finished.err;
  EXPECT_TRUE(plain_lines(finished.out));
  EXPECT_TRUE(plain_lines(finished.err));
  const std::string out = without_carriage_returns(finished.out);
  const std::string err = without_carriage_returns(finished.err);
  for (const std::string &part : c.out) EXPECT_TRUE(has(out, part)) << part << " in\n" << out;
  for (const std::string &part : c.err) EXPECT_TRUE(has(err, part)) << part << " in\n" << err;
  if (c.check) c.check(bus, out);
}

void nothing_received(vsb::VirtualServoBus &bus, const std::string &) {
  EXPECT_TRUE(bus.received().empty());
}

INSTANTIATE_TEST_SUITE_P(
    UnderWine, Commands,
    ::testing::Values(
        ToolCase{.name = "ScanAtOneRate",
                 .prepare =
                     [](vsb::VirtualServoBus &bus) { bus.poke_byte(3, sr::kTemperatureLimit, 30); },
                 .args = {"scan", "--ids", "0-9", "--port", kBus},
                 .out = {"id     baud  model  firmware  errors\n",
                         " 1  1000000     29        36  none\n",
                         " 3  1000000     29        36  overheating\n",
                         " 5  1000000     29        36  none\n",
                         "5 servos found; 10 ids at 1 baud rate in "}},
        ToolCase{.name = "ScanAtSeveralRates",
                 .prepare = [](vsb::VirtualServoBus &bus) { bus.poke_byte(2, sr::kBaudRate, 34); },
                 .args = {"scan", "--baud", "1000000,57600", "--ids", "1-2", "--port", kBus},
                 .out = {" 1  1000000     29        36  none\n",
                         " 2    57600     29        36  none\n",  // 57142 baud: 0.8 % off
                         "2 servos found; 2 ids at 2 baud rates in "}},
        ToolCase{.name = "ScanAtEveryRate",
                 .prepare =
                     [](vsb::VirtualServoBus &bus) {
                       bus.poke_byte(2, sr::kBaudRate, 207);  // 9615 baud
                       bus.poke_byte(3, sr::kBaudRate, 0);    // 2000000 baud
                     },
                 .args = {"scan", "--baud", "all", "--ids", "1-3", "--port", kBus},
                 .out = {" 1  1000000", " 2     9600", " 3  2000000",
                         "3 servos found; 3 ids at 10 baud rates in "}},
        ToolCase{.name = "ScanAsJson",
                 .args = {"--json", "scan", "--ids", "0-2", "--port", kBus},
                 .check =
                     [](vsb::VirtualServoBus &, const std::string &out) {
                       const Json document = Json::parse(out, nullptr, false);
                       ASSERT_TRUE(document.is_object()) << out;
                       EXPECT_EQ(document["ok"], true);
                       EXPECT_EQ(document["ids_scanned"], 3);
                       ASSERT_EQ(document["servos"].size(), 2u);
                       EXPECT_EQ(document["servos"][1]["id"], 2);
                       EXPECT_EQ(document["servos"][1]["baud"], 1000000);
                       EXPECT_EQ(document["servos"][1]["model"], 29);
                     }},
        ToolCase{.name = "ReadByName",
                 .args = {"read", "3", "present_position", "--port", kBus},
                 .out = {"address  name              access  value  unit    meaning\n"
                         "     36  present_position  r        2000  0.088°  175.8°\n"}},
        ToolCase{
            .name = "WriteByName",
            .args = {"write", "1", "goal_position", "2047", "--port", kBus},
            .out = {"servo 1: goal_position = 2047 (179.9°)\n"},
            .check =
                [](vsb::VirtualServoBus &bus, const std::string &) {
                  EXPECT_EQ(bus.word_at(1, sr::kGoalPosition), 2047);
                }},
        ToolCase{
            .name = "WatchCountedRoundsAsLines",
            .args = {"watch", "1,2", "present_position", "moving", "--count", "2", "--port", kBus},
            .out = {"round 1 at 0.0 s\nid  present_position  moving  errors\n"
                    " 1             87.9°      no  none\n"
                    " 2            131.8°      no  none\n\nround 2 at "},
            .check = [](vsb::VirtualServoBus &,
                        const std::string &out) { EXPECT_FALSE(has(out, "round 3")) << out; }},
        ToolCase{.name = "SetId",
                 .args = {"set-id", "2", "12", "--port", kBus},
                 .out = {"servo 2 now answers as id 12\n"},
                 .check = [](vsb::VirtualServoBus &bus,
                             const std::string &) { EXPECT_EQ(bus.byte_at(12, sr::kId), 12); }},
        ToolCase{.name = "PortByItsDeviceName",
                 .args = {"ping", "4", "--port", R"(\\.\)" + kBus},
                 .out = {" 4  1000000     29        36  none\n"}},
        ToolCase{.name = "AbsentServo",
                 .args = {"ping", "9", "--port", kBus},
                 .status = 1,
                 .err = {"servo-bus: servo 9 at 1000000 baud: time-out: no answer\n"}},
        ToolCase{.name = "UsageError",
                 .args = {"write", "1", "goal_position", "5000", "--port", kBus},
                 .status = 2,
                 .err = {"servo-bus: '5000' is out of range for goal_position: 0 to 4095\n"},
                 .check = nothing_received},
        ToolCase{.name = "NoSuchPort",
                 .args = {"ping", "1", "--port", "COM19"},
                 .status = 1,
                 .err = {"servo-bus: cannot open port 'COM19': no such port\nhint: the Device "
                         "Manager lists the adapter's port under \"Ports (COM & LPT)\": name it "
                         "with --port\n"},
                 .check = nothing_received},
        ToolCase{.name = "DefaultPortIsCom3",
                 .args = {"ping", "1"},
                 .status = 1,
                 .err = {"servo-bus: cannot open port 'COM3': no such port\nhint: no port was "
                         "named, so servo-bus took COM3; the Device Manager"}},
        ToolCase{.name = "NotASerialPort",
                 .args = {"ping", "1", "--port", "NUL"},
                 .status = 1,
                 .err = {"servo-bus: cannot open port 'NUL': not a serial port\n"}},
        // The COM ports the system lists: whichever Wine has, the command runs through.
        ToolCase{.name = "Ports", .args = {"ports"}},
        ToolCase{.name = "Version",
                 .args = {"--version"},
                 .out = {std::string("servo-bus ") + PROJECT_VERSION + "\n"}},
        ToolCase{.name = "Help",
                 .args = {"--help"},
                 .out = {"--port NAME=COM3", R"(COM3, COM12, \\.\COM12)", "watch"}}),
    [](const auto &tested) { return tested.param.name; });

// In a console: the live table (the console takes escape codes) until q, text in UTF-8, and
// Ctrl+C ending a command the normal way, with status 130.
TEST_F(WindowsTool, WatchInAConsoleIsLiveUntilQ) {
  ConsoleTool tool(arguments({"watch", "1", "--port", kBus}));
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(wait_for_requests());
  tool.type("xq");
  const Finished finished = tool.finish();
  EXPECT_EQ(finished.status, 0) << finished.out;
  EXPECT_TRUE(has(finished.out, "servo-bus watch: round 1 at 0.0 s; q or Ctrl-C stops"))
      << finished.out;
}

TEST_F(WindowsTool, ConsoleShowsTheDegreeSign) {
  ConsoleTool tool(arguments({"read", "3", "present_position", "--port", kBus}));
  ASSERT_TRUE(tool.started());
  const Finished finished = tool.finish();
  EXPECT_EQ(finished.status, 0) << finished.out;
  EXPECT_TRUE(has(finished.out, "     36  present_position  r        2000  0.088°  175.8°"))
      << finished.out;
}

TEST_F(WindowsTool, CtrlCEndsAWatchAndAScan) {
  struct Interrupted {
    std::vector<std::string> args;
    std::string patience_ms;
    std::string said;  // on the console
  };
  for (const Interrupted &c :
       {Interrupted{{"watch", "1-5", "--port", kBus}, kPatienceMs, "q or Ctrl-C stops"},
        Interrupted{{"scan", "--baud", "all", "--port", kBus},
                    kScanPatienceMs,
                    "servo-bus: scan interrupted at "}}) {
    bus.clear_received();
    ConsoleTool tool(arguments(c.args, c.patience_ms));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(wait_for_requests());
    tool.press_ctrl_c();
    const Finished finished = tool.finish();
    EXPECT_EQ(finished.status, 130) << finished.out;
    EXPECT_TRUE(has(finished.out, c.said)) << finished.out;
  }
}

}  // namespace
}  // namespace servo_bus::testing
