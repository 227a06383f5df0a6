// servo-bus set-id, set-baud and reset: the servo changed, found again where it now is, and
// nothing written where the tool refuses.
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

using Settings = ToolTest;

// A fresh bus starts with servos 1, 2 and 3, so id 9 is free. The move is checked from both sides:
// id 9 must answer a ping and id 2 must have stopped answering.
TEST_F(Settings, SetIdMovesTheServoAndConfirmsItThere) {
  const Finished finished = tool({"set-id", "2", "9"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out, "servo 2 now answers as id 9\n");
  // byte_at finds a servo by the id it has now, then takes the register number. Register 3 holds
  // the id itself.
  EXPECT_EQ(bus.byte_at(9, 3), 9);
  EXPECT_EQ(tool({"ping", "9"}).status, 0);
  EXPECT_EQ(tool({"ping", "2"}).status, 1);

  // This starts from id 9, so it depends on the first move having worked. tool_json also checks
  // for exit status 0.
  const Json document = tool_json({"set-id", "9", "2"});
  EXPECT_EQ(document["old_id"], 9);
  EXPECT_EQ(document["new_id"], 2);
  EXPECT_EQ(bus.byte_at(2, 3), 2);
}

TEST_F(Settings, SetIdRefusesAnIdThatAnswersOrAServoThatDoesNot) {
  const Finished taken = tool({"set-id", "1", "3"});
  EXPECT_EQ(taken.status, 1);
  EXPECT_TRUE(has(taken.err, "id 3 is taken")) << taken.err;
  const Finished absent = tool({"set-id", "7", "8"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_TRUE(has(absent.err, "servo 7 at 1000000 baud: time-out: no answer")) << absent.err;
  // The record is not cleared between the two commands, so this one count covers both refusals.
  EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_WRITE), 0u);
  EXPECT_EQ(bus.byte_at(1, 3), 1);
}

// A move onto an id that answers at the target rate: refused with the servo in the way
// named, and nothing written.
TEST_F(Settings, MovesOntoAnIdTakenAtTheTargetRateWriteNothing) {
  struct Move {
    std::vector<std::string> args;
    const char *refusal;
  };
  // The rates in this file fit 2000000 / (value + 1): 34 gives 2000000 / 35 = 57142, and 1 gives
  // 1000000.
  bus.poke_byte(3, 4, 34);  // servo 3 at 57142 baud, so id 3 is free at 1000000
  // Each move runs into a different servo 2. The first and third meet the original one at 1000000
  // baud, the second meets the former servo 3 near 57600.
  const Move moves[] = {
      {{"set-id", "1", "2"},
       "id 2 is taken at 1000000 baud: servo 2 answers there (model 29, firmware 36); nothing "
       "written"},
      {{"set-baud", "2", "57600"},
       "id 2 is taken at 57600 baud: servo 2 answers there (model 29, firmware 36); nothing "
       "written"},
      {{"-b", "57600", "set-baud", "2", "1000000"}, "id 2 is taken at 1000000 baud"},
  };
  // This succeeds because the original servo 2 is at another rate. It is an ASSERT because the
  // moves below are only refused once both servos 2 exist.
  ASSERT_EQ(tool({"-b", "57600", "set-id", "3", "2"}).status, 0);  // two servos 2, apart
  for (const Move &move : moves) {
    // The setup above wrote an id itself, so without this the count of writes would not be zero.
    bus.clear_received();
    const Finished refused = tool(move.args);
    EXPECT_EQ(refused.status, 1) << move.args[0];
    EXPECT_TRUE(has(refused.err, move.refusal)) << refused.err;
    EXPECT_TRUE(has(refused.err, "hint: give that servo another id first")) << refused.err;
    EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_WRITE), 0u) << refused.err;
  }
  // Two servos share id 2 by now, so the registers checked are those of servo 1, which still has
  // an id of its own.
  EXPECT_EQ(bus.byte_at(1, 3), 1);
  EXPECT_EQ(bus.byte_at(1, 4), 1);
}

// The servo cannot run at exactly 57600. Value 34 gives 57142, about 0.8 % lower, which is close
// enough to talk to, so the message names both the servo's rate and the line's.
TEST_F(Settings, SetBaudFindsTheServoAgainAtItsNewRate) {
  const Finished finished = tool({"set-baud", "1", "57600"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out,
            "servo 1 now runs at 57142 baud (baud_rate = 34); found again at 57600 baud\n");
  EXPECT_EQ(bus.byte_at(1, 4), 34);
  EXPECT_EQ(tool({"ping", "1"}).status, 1);
  EXPECT_EQ(tool({"ping", "1", "--baud", "57600"}).status, 0);

  // The command has to start at 57600, where the servo now listens. old_baud is that line rate,
  // not the servo's own 57142.
  const Json back = tool_json({"set-baud", "1", "1000000", "--baud", "57600"});
  EXPECT_EQ(back["register_value"], 1);
  EXPECT_EQ(back["servo_baud"], 1000000);
  EXPECT_EQ(back["old_baud"], 57600);
  EXPECT_EQ(tool({"ping", "1"}).status, 0);
}

// The line runs at 500000 while the servo stays at 1000000, so it cannot hear the command.
// Register 4 must keep its starting value of 1.
TEST_F(Settings, SetBaudOfAServoThatDoesNotAnswerWritesNothing) {
  const Finished finished = tool({"set-baud", "1", "57600", "--baud", "500000"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(has(finished.err, "servo 1 at 500000 baud: time-out: no answer")) << finished.err;
  EXPECT_EQ(bus.byte_at(1, 4), 1);
}

TEST_F(Settings, ResetWithYesRestoresTheFactorySettings) {
  // Both registers are moved off their factory values, 250 and 0, or the checks below would pass
  // without a reset.
  bus.poke_byte(2, 5, 10);
  bus.poke_byte(2, 25, 1);
  const Finished finished = tool({"reset", "2", "--yes"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out, "servo 2: factory reset; back at the factory rate, 1000000 baud\n");
  EXPECT_EQ(bus.byte_at(2, 5), 250);
  EXPECT_EQ(bus.byte_at(2, 25), 0);

  bus.poke_byte(3, 4, 34);  // 57142 baud: after the reset the line's rate no longer reaches it
  // The reset is sent at 57600 but leaves the servo at 1000000. The command still succeeds, so the
  // hint arrives on standard error together with status 0.
  const Finished elsewhere = tool({"reset", "3", "--yes", "--baud", "57600"});
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_EQ(elsewhere.out, "servo 3: factory reset; back at the factory rate, 1000000 baud\n");
  EXPECT_EQ(elsewhere.err, "hint: servo-bus --baud 1000000 ping 3 finds it there\n");
  EXPECT_EQ(tool({"ping", "3"}).status, 0);
}

TEST_F(Settings, ResetAsksOnATerminalAndNeedsYesElsewhere) {
  // Register 25 serves as the marker: it stays 1 until a reset really happens, then reads 0.
  bus.poke_byte(2, 25, 1);
  // run_tool_on_terminal adds no arguments of its own, unlike tool(), so the port is named here.
  const std::vector<std::string> args = {"reset", "2", "--port", bus.device_path()};
  const Finished declined = run_tool_on_terminal(args, "n\n");
  EXPECT_EQ(declined.status, 1) << declined.out;
  EXPECT_TRUE(has(declined.out, "Reset servo 2 to its factory settings? [y/N] ")) << declined.out;
  EXPECT_TRUE(has(declined.out, "reset not confirmed; nothing sent")) << declined.out;
  // Here standard input is /dev/null, so nobody can be asked. That ends with status 2, while a
  // declined question ends with 1.
  const Finished piped = tool({"reset", "2"});
  EXPECT_EQ(piped.status, 2);
  EXPECT_TRUE(has(piped.err, "give --yes")) << piped.err;
  EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_FACTORY_RESET), 0u);
  EXPECT_EQ(bus.byte_at(2, 25), 1);

  const Finished confirmed = run_tool_on_terminal(args, "y\n");
  EXPECT_EQ(confirmed.status, 0) << confirmed.out;
  EXPECT_EQ(bus.byte_at(2, 25), 0);
}

// Nothing but a power cycle undoes the lock, so setting it asks as a reset does.
TEST_F(Settings, LockAsksOnATerminalAndNeedsYesElsewhere) {
  const Finished piped = tool({"write", "2", "lock", "1"});
  EXPECT_EQ(piped.status, 2);
  EXPECT_TRUE(has(piped.err, "lock = 1 asks first, on a terminal; give --yes")) << piped.err;
  const std::vector<std::string> args = {"write", "2", "lock", "1", "--port", bus.device_path()};
  const Finished declined = run_tool_on_terminal(args, "n\n");
  EXPECT_EQ(declined.status, 1) << declined.out;
  EXPECT_TRUE(
      has(declined.out, "Lock the EEPROM of servo 2? Only a power cycle unlocks it. [y/N] "))
      << declined.out;
  EXPECT_TRUE(has(declined.out, "lock not confirmed; nothing sent")) << declined.out;
  EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_WRITE), 0u);
  EXPECT_EQ(bus.byte_at(2, 47), 0);

  // The steps from here build on each other: the lock is set, a reset succeeds but leaves it set,
  // and only after the power cycle does the write to return_delay go through.
  const Finished confirmed = run_tool_on_terminal(args, "y\n");
  EXPECT_EQ(confirmed.status, 0) << confirmed.out;
  EXPECT_EQ(bus.byte_at(2, 47), 1);
  EXPECT_EQ(tool({"reset", "2", "--yes"}).status, 0);
  EXPECT_EQ(bus.byte_at(2, 47), 1);
  bus.power_cycle(2);
  EXPECT_EQ(tool({"write", "2", "return_delay", "10"}).status, 0);
}

}  // namespace
}  // namespace servo_bus::testing
