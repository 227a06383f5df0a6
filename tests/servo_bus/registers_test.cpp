// servo-bus read, write, dump, watch and torque: what reaches the servos, and what comes back
// as tables and as JSON.
#include <signal.h>

#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using Registers = ToolTest;

TEST_F(Registers, WriteGoesOutLittleEndianAndReadShowsItByNameOrAddress) {
  const Finished written = tool({"write", "2", "goal_position", "2047"});
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "servo 2: goal_position = 2047 (179.9°)\n");
  ASSERT_FALSE(bus.received().empty());
  EXPECT_EQ(bus.received().back().params, (std::vector<std::uint8_t>{30, 0xFF, 0x07}));
  EXPECT_EQ(bus.word_at(2, 30), 2047);

  const Finished by_name = tool({"read", "2", "goal_position"});
  EXPECT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(by_name.out,
            "address  name           access  value  unit    meaning\n"
            "     30  goal_position  rw       2047  0.088°  179.9°\n");
  EXPECT_EQ(tool({"read", "2", "30"}).out, by_name.out);
  EXPECT_EQ(tool({"read", "2", "0x1e"}).out, by_name.out);

  const Json document = tool_json({"read", "2", "30", "6"});
  EXPECT_EQ(document["bytes"], Json::array({0xFF, 0x07, 0, 0, 0xFF, 0x03}));
  ASSERT_EQ(document["registers"].size(), 3u);
  EXPECT_EQ(document["registers"][1]["name"], "moving_speed");
  EXPECT_EQ(document["registers"][1]["meaning"], "as fast as it goes");
  EXPECT_EQ(document["registers"][2]["value"], 1023);
  EXPECT_EQ(document["error_word"], 0);
}

TEST_F(Registers, ReadShowsSpareBytesAndCutRegistersAsBytes) {
  const Json document = tool_json({"read", "1", "29", "4"});
  ASSERT_EQ(document["registers"].size(), 3u) << document.dump();
  EXPECT_EQ(document["registers"][0]["name"], "(spare)");
  EXPECT_EQ(document["registers"][1]["name"], "goal_position");
  EXPECT_EQ(document["registers"][2]["name"], "(moving_speed byte 1)");
}

TEST_F(Registers, DumpShowsTheWholeTableInWords) {
  bus.poke_byte(1, 5, 10);
  const Json document = tool_json({"dump", "1"});
  const Json &registers = document["registers"];
  ASSERT_EQ(registers.size(), 32u);
  std::map<std::string, Json> by_name;
  for (const Json &reg : registers) by_name[reg["name"]] = reg;
  EXPECT_EQ(by_name["baud_rate"]["meaning"], "1000000 baud");
  EXPECT_EQ(by_name["return_delay"]["value"], 10);
  EXPECT_EQ(by_name["return_delay"]["unit"], "2 us");
  EXPECT_EQ(by_name["return_delay"]["meaning"], "20 us");
  EXPECT_EQ(by_name["present_voltage"]["meaning"], "12.0 V");
  EXPECT_EQ(by_name["present_temperature"]["meaning"], "35 °C");
  EXPECT_EQ(by_name["present_position"]["access"], "r");
  EXPECT_EQ(by_name["status_return_level"]["meaning"], "answers every instruction");
  EXPECT_EQ(by_name["alarm_led"]["meaning"], "overheating, overload");
  EXPECT_EQ(by_name["torque_enable"]["meaning"], "off");

  const Finished text = tool({"dump", "1"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(
      has(text.out, "      4  baud_rate            rw          1             1000000 baud\n"))
      << text.out;
}

TEST_F(Registers, ServoRefusalsAndAbsentServosAreErrorsInWords) {
  bus.poke_byte(1, 47, 1);  // EEPROM locked
  const Finished locked = tool({"write", "1", "return_delay", "10"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_TRUE(has(locked.err, "servo 1: write of return_delay = 10 (20 us): servo error: range"))
      << locked.err;
  const Json document = tool_json({"read", "9", "led"}, 1);
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["error_word"], 0x0100);
  EXPECT_EQ(document["error"], "servo 9: read of 1 byte from register 25: time-out: no answer");
}

TEST_F(Registers, TorqueAndBroadcastWrites) {
  EXPECT_EQ(tool({"torque", "3", "on"}).status, 0);
  EXPECT_EQ(bus.byte_at(3, 24), 1);
  EXPECT_EQ(bus.byte_at(2, 24), 0);
  const Finished all_off = tool({"torque", "254", "off"});
  EXPECT_EQ(all_off.out, "every servo: torque_enable = 0 (off) (sent; no answer comes)\n");
  EXPECT_EQ(tool({"write", "254", "led", "1"}).status, 0);
  // Broadcasts get no answer; once servo 1 has answered, the bus has carried them out.
  EXPECT_EQ(tool({"ping", "1"}).status, 0);
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(bus.byte_at(static_cast<std::uint8_t>(id), 24), 0) << id;
    EXPECT_EQ(bus.byte_at(static_cast<std::uint8_t>(id), 25), 1) << id;
  }
}

TEST_F(Registers, WatchCountPrintsThatManyRounds) {
  const Finished text = tool({"watch", "1,2", "present_position", "led", "--count", "3"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(has(text.out, "round 3 at ")) << text.out;
  EXPECT_FALSE(has(text.out, "round 4")) << text.out;
  EXPECT_TRUE(has(text.out, "id  present_position  led  errors\n 1              1000    0  none\n"))
      << text.out;

  tool({"write", "1", "goal_position", "1200"});  // 200 counts at the fastest speed: 25 ms
  const Json document = tool_json({"watch", "1-3,9", "--count", "2"}, 1);
  ASSERT_EQ(document["rounds"].size(), 2u) << document.dump();
  const Json &last = document["rounds"][1]["servos"];
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[0]["present_position"], 1200);
  EXPECT_EQ(last[0]["moving"], 0);
  EXPECT_EQ(last[2]["present_voltage"], 120);
  EXPECT_EQ(last[3]["present_position"], nullptr);
  EXPECT_EQ(last[0]["error"], nullptr);
  EXPECT_EQ(last[3]["error_word"], 0x0100);
  EXPECT_EQ(last[3]["error"], "time-out: no answer");
  EXPECT_EQ(document["error"], "some reads failed");
}

TEST_F(Registers, WatchRunsUntilQOrASignalAndEndsCleanly) {
  const Finished quit = run_tool_on_terminal(
      {"watch", "1", "--port", bus.device_path(), "--extra-time", kPatienceMs}, "q");
  EXPECT_EQ(quit.status, 0) << quit.out;
  EXPECT_TRUE(has(quit.out, "servo-bus watch: round 1 at 0.0 s; q or Ctrl-C stops")) << quit.out;

  RunningTool running({"watch", "2", "--port", bus.device_path()});
  ASSERT_TRUE(running.wait_for_output("round 2 at"));
  running.signal(SIGINT);
  EXPECT_EQ(running.finish().status, 0);
  // The port was closed the normal way, so it opens again at once.
  EXPECT_EQ(tool({"ping", "2"}).status, 0);
}

TEST_F(Registers, WatchEndsWhenItsReaderGoesAway) {
  RunningTool running({"watch", "1", "--port", bus.device_path()});
  ASSERT_TRUE(running.wait_for_output("round 1 at"));
  running.close_output();
  const Finished finished = running.finish();
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "servo-bus: standard output closed")) << finished.err;
  EXPECT_EQ(tool({"ping", "1"}).status, 0);
}

TEST_F(Registers, WatchEndsWhenTheLinkGoesDown) {
  RunningTool running({"watch", "1", "--port", bus.device_path()});
  ASSERT_TRUE(running.wait_for_output("round 1 at"));
  bus.hang_up();
  const Finished finished = running.finish();
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "servo-bus: watch ended: link down")) << finished.err;
}

}  // namespace
}  // namespace servo_bus::testing
