// servo-bus read, write, dump, watch and torque: what reaches the servos, and what comes back
// as tables and as JSON.
#include <signal.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using Registers = ToolTest;

// One value is followed all the way: the text typed, the bytes on the line, the servo's memory,
// and back through read as a table and as JSON.
TEST_F(Registers, WriteGoesOutLittleEndianAndReadShowsItByNameOrAddress) {
  const Finished written = tool({"write", "2", "goal_position", "2047"});
  EXPECT_EQ(written.status, 0) << written.err;
  // A turn has 4096 steps, so 2047 x 360 / 4096 = 179.9 degrees. The unit shown as 0.088° is that
  // step rounded; multiplying by it would give 180.1.
  EXPECT_EQ(written.out, "servo 2: goal_position = 2047 (179.9°)\n");
  ASSERT_FALSE(bus.received().empty());
  // The first parameter is the address, then the value with its low byte first: 2047 is 0x07FF,
  // sent as FF 07. back() is taken because a write may be preceded by other requests, such as the
  // one for the status return level.
  EXPECT_EQ(bus.received().back().params, (std::vector<std::uint8_t>{30, 0xFF, 0x07}));
  // p_gain has neither unit nor meaning in words, so no parentheses follow the value.
  EXPECT_EQ(tool({"write", "3", "p_gain", "50"}).out, "servo 3: p_gain = 50\n");
  EXPECT_EQ(bus.word_at(2, 30), 2047);

  const Finished by_name = tool({"read", "2", "goal_position"});
  EXPECT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(by_name.out,
            "address  name           access  value  unit    meaning\n"
            "     30  goal_position  rw       2047  0.088°  179.9°\n");
  // A name, a decimal address and a hexadecimal one (0x1e is 30) must give the same table, down to
  // the last space.
  EXPECT_EQ(tool({"read", "2", "30"}).out, by_name.out);
  EXPECT_EQ(tool({"read", "2", "0x1e"}).out, by_name.out);

  // Six bytes from address 30 cover three registers of two bytes each: goal_position, moving_speed
  // at 32, and one at 34 whose bytes FF 03 make 1023.
  const Json document = tool_json({"read", "2", "30", "6"});
  EXPECT_EQ(document["bytes"], Json::array({0xFF, 0x07, 0, 0, 0xFF, 0x03}));
  ASSERT_EQ(document["registers"].size(), 3u);
  EXPECT_EQ(document["registers"][1]["name"], "moving_speed");
  // A moving_speed of 0 does not mean standing still but no limit, hence the wording.
  EXPECT_EQ(document["registers"][1]["meaning"], "as fast as it goes");
  EXPECT_EQ(document["registers"][2]["value"], 1023);
  EXPECT_EQ(document["error_word"], 0);
}

// Addresses 29 to 32 begin at a spare byte and end in the middle of moving_speed, which fills 32
// and 33. A half register has no value to show, so it is listed as a byte, counted from 1.
TEST_F(Registers, ReadShowsSpareBytesAndCutRegistersAsBytes) {
  const Json document = tool_json({"read", "1", "29", "4"});
  ASSERT_EQ(document["registers"].size(), 3u) << document.dump();
  EXPECT_EQ(document["registers"][0]["name"], "(spare)");
  EXPECT_EQ(document["registers"][1]["name"], "goal_position");
  EXPECT_EQ(document["registers"][2]["name"], "(moving_speed byte 1)");
}

TEST_F(Registers, DumpShowsTheWholeTableInWords) {
  // Address 5 is return_delay, which counts in steps of 2 us: 10 must be shown as 20 us.
  bus.poke_byte(1, 5, 10);
  const Json document = tool_json({"dump", "1"});
  const Json &registers = document["registers"];
  // An assertion, since the lookups by name below make sense only for a complete table.
  ASSERT_EQ(registers.size(), 32u);
  std::map<std::string, Json> by_name;
  // Entries that share a name overwrite one another here, so the map serves for names that occur
  // once in the table.
  for (const Json &reg : registers) by_name[reg["name"]] = reg;
  EXPECT_EQ(by_name["baud_rate"]["meaning"], "1000000 baud");
  EXPECT_EQ(by_name["return_delay"]["value"], 10);
  EXPECT_EQ(by_name["return_delay"]["unit"], "2 us");
  EXPECT_EQ(by_name["return_delay"]["meaning"], "20 us");
  // The raw value is in tenths of a volt: 120, as the watch test reads it, is 12.0 V.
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

TEST_F(Registers, ServoErrorsGoToStandardErrorInWordsWithTheNextStep) {
  const Finished absent = tool({"read", "9", "led"});
  EXPECT_EQ(absent.status, 1);
  // A failed read leaves standard output empty, without even a table heading.
  EXPECT_EQ(absent.out, "");
  EXPECT_TRUE(has(absent.err,
                  "servo-bus: servo 9: read of 1 byte from register 25: time-out: "
                  "no answer\nhint: is the servo at another id or baud rate? "
                  "servo-bus scan --baud all finds it; behind a slow USB adapter "
                  "add --extra-time 20\n"))
      << absent.err;
  const Json document = tool_json({"read", "9", "led"}, 1);
  EXPECT_EQ(document["ok"], false);
  // The word is 0 in a read that went well; a missing answer gives 0x0100, here as in the lines of
  // watch.
  EXPECT_EQ(document["error_word"], 0x0100);
  EXPECT_EQ(document["error"], "servo 9: read of 1 byte from register 25: time-out: no answer");
  EXPECT_TRUE(has(document["next_step"], "servo-bus scan --baud all")) << document.dump();

  // The level is asked first: a servo that answers nothing gets no write.
  const Finished unwritten = tool({"write", "9", "led", "1"});
  EXPECT_EQ(unwritten.status, 1);
  EXPECT_TRUE(has(unwritten.err,
                  "servo-bus: servo 9 at 1000000 baud: time-out: no answer; "
                  "nothing written\n"))
      << unwritten.err;
  // The count covers everything the bus has received in this test, so a write added further up
  // would break it.
  EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_WRITE), 0u);

  bus.poke_byte(2, 11, 30);  // temperature limit 30 degrees, below the 35 present
  const Finished alarm = tool({"read", "2", "present_temperature"});
  // An alarm does not make the read fail: the value goes to standard output with status 0, and the
  // warning to standard error.
  EXPECT_EQ(alarm.status, 0);
  EXPECT_TRUE(has(alarm.out, "present_temperature  r          35")) << alarm.out;
  EXPECT_EQ(alarm.err,
            "servo-bus: servo 2 reports: overheating\nhint: let it cool: servo-bus read 2 "
            "present_temperature temperature_limit\n");

  // Address 16 is status_return_level. The dump's reads then go unanswered although the servo is
  // there, and the message has to name the level rather than suggest another id or rate.
  bus.poke_byte(1, 16, 0);  // answers pings only
  const Finished silent = tool({"dump", "1"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(has(silent.err,
                  "time-out: no answer; at status return level 0 the servo answers "
                  "pings only\nhint: servo-bus write 1 status_return_level 1 makes it "
                  "answer reads\n"))
      << silent.err;
}

// The order of the output and the order on the line are separate matters: rows come as asked for,
// while requests are joined by address.
TEST_F(Registers, SeveralRegistersAndServosInOneCall) {
  // The number of read packets is checked below, so what the bus received earlier must not count.
  bus.clear_received();
  // Asked for in the order 36, 25, 24, and shown in that order, though 24 and 25 travel in one
  // request. The name LED is shown in the table's own spelling.
  const Finished three = tool({"read", "1", "present_position", "LED", "torque_enable"});
  EXPECT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(three.out,
            "address  name              access  value  unit    meaning\n"
            "     36  present_position  r        1000  0.088°  87.9°\n"
            "     25  led               rw          0          off\n"
            "     24  torque_enable     rw          0          off\n");
  EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_READ), 2u);  // 24-25 side by side, 36 apart

  const Finished two_servos = tool({"read", "1,3", "led", "--csv"});
  // With more than one servo an id column leads the rows. The two commas in a row mark the empty
  // unit of led.
  EXPECT_EQ(two_servos.out,
            "id,address,name,access,value,unit,meaning\n1,25,led,rw,0,,off\n3,25,led,rw,0,,off\n");
  const Json dumps = tool_json({"dump", "2-3"});
  // Several servos come as a list under "servos", each with a table of its own, where a single
  // servo has "registers" at the top level.
  ASSERT_EQ(dumps["servos"].size(), 2u) << dumps.dump();
  EXPECT_EQ(dumps["servos"][1]["id"], 3);
  EXPECT_EQ(dumps["servos"][1]["registers"].size(), 32u);

  const Finished pings = tool({"ping", "1-3,9"});
  // One absent servo is enough for status 1, yet the three that answered still appear in the
  // table.
  EXPECT_EQ(pings.status, 1);
  EXPECT_TRUE(has(pings.out, " 3  1000000     29        36  none\n")) << pings.out;
  EXPECT_TRUE(has(pings.err, "servo 9 at 1000000 baud: time-out: no answer")) << pings.err;
  EXPECT_TRUE(has(pings.err, "1 of 4 servos did not answer")) << pings.err;
}

TEST_F(Registers, TorqueAndBroadcastWrites) {
  EXPECT_EQ(tool({"torque", "3", "on"}).status, 0);
  EXPECT_EQ(bus.byte_at(3, 24), 1);
  // Servo 2 is looked at as well, to show that a write to one id leaves the others alone.
  EXPECT_EQ(bus.byte_at(2, 24), 0);
  // 254 is the broadcast id. No servo confirms such a write, so the output can say that it was
  // sent but not that it was carried out.
  const Finished all_off = tool({"torque", "254", "off"});
  EXPECT_EQ(all_off.out,
            "every servo at 1000000 baud: torque_enable = 0 (off) (sent; no answer comes)\n");
  EXPECT_EQ(tool({"write", "254", "led", "1"}).status, 0);
  // Broadcasts get no answer; once servo 1 has answered, the bus has carried them out.
  EXPECT_EQ(tool({"ping", "1"}).status, 0);
  // Servo 3 had its torque on, so its 0 at address 24 proves that the broadcast arrived; the led
  // at 25 shows it for all three.
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(bus.byte_at(static_cast<std::uint8_t>(id), 24), 0) << id;
    EXPECT_EQ(bus.byte_at(static_cast<std::uint8_t>(id), 25), 1) << id;
  }
}

// A broadcast reaches the servos at the line's rate; --baud lists the rates it goes out at.
TEST_F(Registers, BroadcastsGoOutAtEveryRateAsked) {
  struct Broadcast {
    std::vector<std::string> args;
    std::uint8_t reg;
    // The two must differ in each row, or a servo that was missed would look like one that was
    // reached.
    std::uint8_t before, after;  // in `reg` of every servo, and of the servos reached
    std::uint8_t reached[3];     // servos 1, 2 (at 57600 baud) and 3 (at 9600): 1 reached
    const char *said;
    // The ping after the broadcast must use this rate. In the last row the factory reset moves
    // servo 3 from 9600 to 1000000 baud, so it no longer answers at the old one.
    const char *servo_3_then_at;  // its rate afterwards
  };
  // In the second row 57600 is left out, and servo 2 keeps its led off. In the third 1000000 is
  // left out, so servo 1 keeps a return_delay of 10 while servos 2 and 3 get the factory value
  // 250.
  const Broadcast broadcasts[] = {
      {{"torque", "254", "off", "--baud", "all"},
       24,
       1,
       0,
       {1, 1, 1},
       "every servo at 57600 baud: torque_enable = 0 (off) (sent; no answer comes)\n",
       "9600"},
      {{"write", "254", "led", "1", "-b", "1000000,9600"},
       25,
       0,
       1,
       {1, 0, 1},
       "every servo at 1000000 baud: led = 1 (on) (sent; no answer comes)\n"
       "every servo at 9600 baud: led = 1 (on) (sent; no answer comes)\n",
       "9600"},
      {{"reset", "254", "--yes", "--baud", "57600,9600"},
       5,
       10,
       250,
       {0, 1, 1},
       "every servo at 9600 baud: factory reset (sent; no answer comes)\n",
       "1000000"},
  };
  // Rates and registers are set anew for each row, because the broadcast of one row changes what
  // the next would start from.
  for (const Broadcast &broadcast : broadcasts) {
    for (const std::uint8_t id : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
      // Address 4 is baud_rate, and the rate is 2000000 / (value + 1): 1 gives 1000000, 34 gives
      // 57143 and 207 gives 9615, close enough to 57600 and 9600 for the line to work.
      bus.poke_byte(id, 4, id == 1 ? 1 : id == 2 ? 34 : 207);
      bus.poke_byte(id, broadcast.reg, broadcast.before);
    }
    const Finished finished = tool(broadcast.args);
    EXPECT_EQ(finished.status, 0) << broadcast.args[0] << ": " << finished.err;
    EXPECT_TRUE(has(finished.out, broadcast.said)) << finished.out;
    // Once servo 3 has answered, the bus has carried out what came before.
    EXPECT_EQ(tool({"ping", "3", "--baud", broadcast.servo_3_then_at}).status, 0);
    for (const std::uint8_t id : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
      const bool reached = broadcast.reached[id - 1] == 1;
      // Servos that were not reached are checked too: they must still hold the value from before.
      EXPECT_EQ(bus.byte_at(id, broadcast.reg), reached ? broadcast.after : broadcast.before)
          << broadcast.args[0] << ", servo " << int{id};
    }
  }
  const Json document = tool_json({"torque", "254", "on", "--baud", "1000000,57600"});
  EXPECT_EQ(document["bauds"], Json::array({1000000, 57600})) << document.dump();
  // A single servo listens at one rate, so a list is refused as a bad argument, with status 2.
  const Finished one_servo = tool({"torque", "1", "off", "--baud", "all"});
  EXPECT_EQ(one_servo.status, 2);
  EXPECT_TRUE(has(one_servo.err, "--baud: a list of rates, or all, is for ID 254 (every servo)"))
      << one_servo.err;
}

TEST_F(Registers, WatchCountPrintsThatManyRounds) {
  const Finished text = tool({"watch", "1,2", "present_position", "led", "--count", "3"});
  EXPECT_EQ(text.status, 0) << text.err;
  // Round 3 present and round 4 absent together fix the number of rounds.
  EXPECT_TRUE(has(text.out, "round 3 at ")) << text.out;
  EXPECT_FALSE(has(text.out, "round 4")) << text.out;
  EXPECT_TRUE(has(text.out, "id  present_position  led  errors\n 1             87.9°  off  none\n"))
      << text.out;

  // Round 1 of the next watch may still see the servo on its way; its position is checked in round
  // 2, after the wait for absent servo 9 has given it time to arrive.
  tool({"write", "1", "goal_position", "1200"});  // 200 counts at the fastest speed: 25 ms
  const Finished lines = tool({"watch", "1-3,9", "--count", "2", "--json"});
  EXPECT_EQ(lines.status, 1);
  std::vector<Json> objects;  // JSON Lines: one object per servo per round
  std::istringstream stream(lines.out);
  for (std::string line; std::getline(stream, line);) objects.push_back(Json::parse(line));
  // Two rounds of four servos make 8 lines. This stops the test before the fixed indices below
  // could run past the end.
  ASSERT_EQ(objects.size(), 8u) << lines.out;
  const Json &last = objects[4];
  EXPECT_EQ(last["round"], 2);
  EXPECT_EQ(last["id"], 1);
  EXPECT_EQ(last["present_position"], 1200);
  EXPECT_EQ(last["moving"], 0);
  EXPECT_EQ(last["error"], nullptr);
  EXPECT_EQ(objects[6]["present_voltage"], 120);
  // The register's key stays in the object with null as its value, so every line of a watch can be
  // read the same way.
  EXPECT_EQ(objects[7]["present_position"], nullptr);
  EXPECT_EQ(objects[7]["error_word"], 0x0100);
  EXPECT_EQ(objects[7]["error"], "time-out: no answer");
  EXPECT_TRUE(has(lines.err, "servo-bus: some reads failed")) << lines.err;

  const Finished csv = tool({"watch", "2", "led", "--count", "2", "--csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  // The time differs from run to run and is matched as any text without a comma; after it come
  // servo 2, its led, an error word of 0 and an empty error.
  EXPECT_TRUE(std::regex_search(csv.out, std::regex("^round,seconds,time,id,led,error_word,error\n"
                                                    "1,0.0,[^,]+,2,0,0,\n2,")))
      << csv.out;
  // The time of each round, in UTC to the millisecond, as JSON and CSV carry it.
  const std::regex utc(R"(^20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
  EXPECT_TRUE(std::regex_match(objects[0]["time"].get<std::string>(), utc)) << objects[0].dump();
}

// A round every --interval ms until --count rounds or --duration seconds are done; a watch
// whose rounds take longer says so once.
TEST_F(Registers, WatchKeepsItsIntervalAndSaysWhenItCannot) {
  const Finished paced =
      tool({"watch", "2", "led", "--interval", "20", "--duration", "0.2", "--json"});
  EXPECT_EQ(paced.status, 0) << paced.err;
  std::vector<double> starts;
  std::istringstream stream(paced.out);
  for (std::string line; std::getline(stream, line);)
    starts.push_back(Json::parse(line)["seconds"]);
  // back() below needs at least one element. No higher number is asked for, as a busy machine may
  // manage fewer rounds.
  ASSERT_GE(starts.size(), 1u) << paced.out;
  // At 20 ms a round, 0.2 s holds the starts 0, 20 and so on up to 180 ms: ten rounds at most.
  EXPECT_LE(starts.size(), 10u) << paced.out;
  EXPECT_LE(starts.back(), 0.2) << paced.out;  // to the millisecond
  // No round before its time: round i + 1 at i x 20 ms at the earliest (to the millisecond).
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // Rounding to the millisecond can move a printed time by up to 0.5 ms; 0.6 ms leaves a little
    // more for the floating-point arithmetic.
    EXPECT_GE(starts[i], static_cast<double>(i) * 0.020 - 0.0006) << "round " << i + 1;
  }

  // Servo 9 is absent: each round waits for its time-out, longer than the interval.
  const Finished late = tool({"watch", "1,9", "--interval", "10", "--count", "3", "--csv"});
  const std::string said = "servo-bus: watch: a round took ";
  EXPECT_TRUE(has(late.err, said)) << late.err;
  EXPECT_TRUE(has(late.err, " ms, longer than the interval of 10 ms")) << late.err;
  // The first and the last place found are the same when the text occurs once. They would also
  // agree if it were missing, which the check above rules out.
  EXPECT_EQ(late.err.find(said), late.err.rfind(said)) << "said more than once: " << late.err;
}

// As read says them: in words and units in the table, and beside the raw value in the data.
TEST_F(Registers, WatchShowsValuesAsReadDoes) {
  tool({"write", "1", "moving_speed", "100"});
  // The three watches below must all run while the servo is still moving, so no slow step may be
  // put between them.
  tool({"write", "1", "goal_position", "0"});  // 1000 counts at 778 counts/s: 1.3 s downwards
  const std::vector<std::string> args = {"watch",   "1", "present_speed", "moving", "p_gain",
                                         "--count", "1"};
  const Finished text = tool(args);
  // A speed of 100 in steps of 0.114 rpm is 11.4 rpm, and the minus sign tells that the position
  // is falling.
  EXPECT_TRUE(has(text.out,
                  "id  present_speed  moving  p_gain  errors\n"
                  " 1      -11.4 rpm     yes      32  none\n"))
      << text.out;
  // Each format starts from a fresh copy of the arguments, since --json and --csv together are
  // refused.
  std::vector<std::string> json_args(args);
  json_args.push_back("--json");
  const Json line = Json::parse(tool(json_args).out, nullptr, false);
  // The raw word holds the direction in bit 10: 1024 + 100 = 1124. The signed value in rpm stands
  // beside it under a key of its own.
  EXPECT_EQ(line["present_speed"], 1124) << line.dump();
  EXPECT_EQ(line["present_speed_value"], -11.4) << line.dump();
  EXPECT_EQ(line["present_speed_unit"], "rpm") << line.dump();
  EXPECT_EQ(line["moving"], 1) << line.dump();
  // A register without a unit gets no further keys, as its raw value says it all; the CSV heading
  // leaves out those columns in the same way.
  EXPECT_FALSE(line.contains("moving_value")) << line.dump();
  EXPECT_FALSE(line.contains("p_gain_unit")) << line.dump();
  std::vector<std::string> csv_args(args);
  csv_args.push_back("--csv");
  const Finished csv = tool(csv_args);
  EXPECT_TRUE(
      has(csv.out, "id,present_speed,present_speed_value,present_speed_unit,moving,p_gain,"))
      << csv.out;
  EXPECT_TRUE(has(csv.out, ",1,1124,-11.4,rpm,1,32,")) << csv.out;
}

TEST_F(Registers, WatchRunsUntilQOrCtrlCAndClosesThePort) {
  const Finished quit = run_tool_on_terminal(
      {"watch", "1", "--port", bus.device_path(), "--extra-time", kPatienceMs}, "q");
  // Leaving with q is a normal end with status 0, unlike SIGINT, which gives 130 further down.
  EXPECT_EQ(quit.status, 0) << quit.out;
  EXPECT_TRUE(has(quit.out, "servo-bus watch: round 1 at 0.0 s; q or Ctrl-C stops")) << quit.out;
  // Servo 9 is absent: each round takes longer than its period, and q still ends the watch.
  const Finished slow = run_tool_on_terminal(
      {"watch", "1,9", "--port", bus.device_path(), "--extra-time", kPatienceMs}, "q");
  // The watch still ends at q, but the missing answers of servo 9 make the status 1.
  EXPECT_EQ(slow.status, 1) << slow.out;

  // Each object is written as it comes, so that a reader sees it while the watch runs.
  RunningTool running({"watch", "2", "--json", "--port", bus.device_path()});
  // The text must arrive while the watch is still running; output held back in a buffer would make
  // this wait fail.
  ASSERT_TRUE(running.wait_for_output("{\"round\":1,"));
  running.signal(SIGINT);
  EXPECT_EQ(running.finish().status, 130);
  // The port was closed the normal way, so it opens again at once.
  EXPECT_EQ(tool({"ping", "2"}).status, 0);
}

// Started in the background by a shell with job control: the terminal is not its own, so it
// neither sets the terminal up for q nor reads it, and runs to its end.
TEST_F(Registers, WatchInTheBackgroundOfAShellRunsToItsEnd) {
  const std::string log = ::testing::TempDir() + "servo-bus-watch.log";
  // "$@" is servo-bus's whole command line. wait takes up the job's own status, which the echo
  // then prints for the test to find.
  const std::pair<const char *, const char *> jobs[] = {
      {"into a file", "\"$@\" --json > \"$LOG\" & wait $!; echo \"status $?\""},
      {"onto the terminal", "\"$@\" & wait $!; echo \"status $?\""},
  };
  for (const auto &[what, job] : jobs) {
    // set -m gives the background job a process group of its own, so the terminal belongs to the
    // shell and not to servo-bus. The last "bash" of the runner becomes $0; without it the shell
    // would take the program's path for $0 and drop it from "$@".
    const Finished shell = run_tool_on_terminal(
        {"watch", "1", "present_position", "--count", "3", "--port", bus.device_path()}, "",
        {.environment = {"LOG=" + log},
         .runner = {"/bin/bash", "-c", std::string("set -m; ") + job, "bash"}});
    EXPECT_TRUE(has(shell.out, "status 0")) << what << ": " << shell.out;
    EXPECT_FALSE(has(shell.out, "q or Ctrl-C")) << what << ": q is not read: " << shell.out;
  }
  std::ifstream lines(log);
  std::size_t rounds = 0;
  // The log is written by the first job alone, with one JSON object a line for servo 1, so the
  // lines that hold the register are the rounds.
  for (std::string line; std::getline(lines, line);) rounds += has(line, "\"present_position\"");
  EXPECT_EQ(rounds, 3u);
}

TEST_F(Registers, AClosedOutputEndsTheCommand) {
  RunningTool running({"watch", "1", "--port", bus.device_path()});
  ASSERT_TRUE(running.wait_for_output("round 1 at"));
  // The watch meets the closed pipe at its next write. Ended by SIGPIPE it would not report 0, so
  // it has to notice the failed write itself.
  running.close_output();  // as a reader that went away: quietly done
  const Finished gone = running.finish();
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(gone.err, "");
  EXPECT_EQ(tool({"ping", "1"}).status, 0);

  // Writing to /dev/full fails with "no space left". The three commands cover one table, output
  // that comes round by round, and a command that needs no servo.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"dump", "1"}, {"watch", "1", "--count", "3"}, {"registers"}}) {
    std::vector<std::string> on_bus(args);
    on_bus.insert(on_bus.end(), {"--port", bus.device_path()});
    const Finished full = run_tool(on_bus, {.output_file = "/dev/full"});
    EXPECT_EQ(full.status, 1) << args[0];
    // The whole of standard error is compared, so the failure must be reported once, with nothing
    // else beside it.
    EXPECT_EQ(full.err, "servo-bus: cannot write standard output: No space left on device\n")
        << args[0];
  }
}

// No --count is given and no key or signal is sent, so the loss of the link is what has to end
// this watch; finish() then collects the status.
TEST_F(Registers, WatchEndsWhenTheLinkGoesDown) {
  RunningTool running({"watch", "1", "--port", bus.device_path()});
  // The link is cut after a complete start, so the message is about a running watch and not about
  // a port that failed to open.
  ASSERT_TRUE(running.wait_for_output("round 1 at"));
  bus.hang_up();
  const Finished finished = running.finish();
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "servo-bus: watch ended: link down")) << finished.err;
}

}  // namespace
}  // namespace servo_bus::testing
