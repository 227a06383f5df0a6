// servo-bus scan: servos found at their ids and at their baud rates, with their error bits;
// a progress bar only on a terminal.
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using Found = std::vector<std::pair<int, int>>;  // id, baud

Found found_in(const Json &document) {
  Found found;
  for (const Json &servo : document["servos"]) found.emplace_back(servo["id"], servo["baud"]);
  return found;
}

class Scan : public ToolTest {
 protected:
  Scan() : ToolTest({1, 3, 200}) {}
};

TEST_F(Scan, FindsEveryServoAtItsIdWithModelFirmwareAndErrorBits) {
  bus.poke_byte(3, 11, 30);  // temperature limit 30 degrees, below the 35 present
  const Finished finished = tool({"scan"}, kScanPatienceMs);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(has(finished.out, "  1  1000000     29        36  none\n")) << finished.out;
  EXPECT_TRUE(has(finished.out, "  3  1000000     29        36  overheating\n")) << finished.out;
  EXPECT_TRUE(has(finished.out, "200  1000000     29        36  none\n")) << finished.out;
  EXPECT_TRUE(has(finished.out, "3 servos found; 254 ids at 1 baud rate")) << finished.out;
  EXPECT_FALSE(has(finished.out + finished.err, "\r")) << "a progress bar in a pipe";

  bus.poke_byte(1, 16, 0);  // status return level 0: answers pings only
  const Json document = tool_json({"scan", "--ids", "0-5"});
  EXPECT_EQ(document["ok"], true);
  EXPECT_EQ(found_in(document), (Found{{1, 1000000}, {3, 1000000}}));
  EXPECT_EQ(document["servos"][0]["model"], nullptr);
  EXPECT_EQ(document["servos"][1]["model"], 29);
  EXPECT_EQ(document["servos"][1]["firmware"], 0x24);
  EXPECT_EQ(document["servos"][0]["errors"], Json::array());
  EXPECT_EQ(document["servos"][1]["errors"], Json::array({"overheating"}));
  EXPECT_EQ(document["ids_scanned"], 6);
  EXPECT_EQ(document["rates"][0]["baud"], 1000000);
}

TEST_F(Scan, FindsServosAtTheBaudRatesTheirRegisterSets) {
  bus.poke_byte(1, 4, 34);     // 57142 baud: 57600 is 0.8 % off
  bus.poke_byte(3, 4, 0);      // 2000000 baud
  bus.poke_byte(200, 4, 207);  // 9615 baud
  const Json all = tool_json({"scan", "--baud", "all", "--ids", "0-3,200"}, 0, kScanPatienceMs);
  EXPECT_EQ(found_in(all), (Found{{1, 57600}, {200, 9600}, {3, 2000000}}));
  ASSERT_EQ(all["rates"].size(), 10u);
  EXPECT_EQ(all["rates"][9]["baud"], 2000000);

  const Json two = tool_json({"scan", "--baud", "1000000,57600", "--ids", "0-3"});
  EXPECT_EQ(found_in(two), (Found{{1, 57600}}));
  const Json common_baud = tool_json({"scan", "--ids", "0-3", "--baud", "2000000"});
  EXPECT_EQ(found_in(common_baud), (Found{{3, 2000000}}));
}

TEST_F(Scan, NothingFoundIsAFailure) {
  const Finished finished = tool({"scan", "--ids", "4-6"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "servo-bus: no servo answered")) << finished.err;
  const Json document = tool_json({"scan", "--ids", "4-6"}, 1);
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["servos"], Json::array());
}

TEST_F(Scan, DrawsAProgressBarOnATerminal) {
  const Finished finished = run_tool_on_terminal(
      {"scan", "--ids", "0-20", "--port", bus.device_path(), "--extra-time", kScanPatienceMs});
  EXPECT_EQ(finished.status, 0) << finished.out;
  EXPECT_TRUE(has(finished.out, "\r\x1b[K[###")) << finished.out;
  EXPECT_TRUE(has(finished.out, "100% 1000000 baud, id 20")) << finished.out;
  EXPECT_TRUE(has(finished.out, "2 servos found")) << finished.out;
}

}  // namespace
}  // namespace servo_bus::testing
