// Instruction packets against servos 1-5 over the pty, each case a sequence of requests and
// the exact status packets they must bring (none for a broadcast or a muted answer).
#include <gtest/gtest.h>

#include "raw_client.h"
#include "virtual_servo_bus.h"

namespace vsb::testing {
namespace {

// The broadcast id, 0xFE on the wire. It can't be a servo's own: the case that moves servo 2 to 7
// has a write of 254 to the id register refused with KV_STATUS_RANGE.
constexpr std::uint8_t kAll = 254;

// A status packet has the same frame as an instruction packet, with the error byte where the
// instruction would be, so encoded() builds both. ok(1) is FF FF 01 02 00 FC: the length counts
// the parameters plus 2, and the checksum is the inverted sum 01 + 02 + 00 = 03, giving FC.
Bytes ok(std::uint8_t id, const Bytes &params = {}) { return encoded(id, 0, params); }
// A refusal carries no data. The error is a set of flags that may be joined with |; an answer with
// both a flag and data, such as a read during an alarm, is spelled out with encoded() instead.
Bytes failed(std::uint8_t id, std::uint8_t error) { return encoded(id, error); }
// Counts bytes, not registers, so a two-byte value needs a count of 2 and comes back low byte
// first: {0xDC, 0x05} is 0x05DC, or 1500.
Bytes read(std::uint8_t id, std::uint8_t reg, std::uint8_t count) {
  return encoded(id, KV_INSTRUCTION_READ, {reg, count});
}
// The first byte is the start register and the rest is data, so {30, 0xD0, 0x07} puts 0x07D0 =
// 2000 into registers 30 and 31, while {25} alone is a write without data.
Bytes write(std::uint8_t id, Bytes reg_and_data) {
  return encoded(id, KV_INSTRUCTION_WRITE, reg_and_data);
}
// Stands for silence; its size of 0 is also the answer length handed to answer_to. This and the
// two tables below must stay above kCases, because the globals of one source file are initialised
// in the order they are defined and kCases copies them.
const Bytes kNone;

// Servo 1's table as the bus starts: EEPROM 0-23, then RAM 24-49.
const Bytes kEepromDefaults = {0x1D, 0,   0x24, 1,    1, 250, 0,  0, 0xFF, 0x0F, 0, 80,
                               60,   160, 0xFF, 0x03, 2, 36,  36, 0, 0,    0,    0, 0};
// Index 0 is register 24, so the goal position at 30 is at indices 6 and 7 (0xE8, 0x03 = 1000),
// equal to the present position at 36. Registers 42 and 43 hold 120 and 35, the 12.0 V and 35
// degrees that the alarm case sets its limits against. With the 24 EEPROM bytes the table has 50,
// which makes register 50 the first one out of range.
const Bytes kRamAtStart = {0,    0, 0, 0, 32, 0,   0xE8, 0x03, 0, 0, 0xFF, 0x03, 0xE8,
                           0x03, 0, 0, 0, 0,  120, 35,   0,    0, 0, 0,    32,   0};

// One request with the exact bytes it must bring back. The size of the answer matters too, as it
// tells the client how much to ask for.
struct Step {
  Bytes request;
  Bytes answer;
};

// The name ends up in the test's name, so it must be unique in the table and made of letters and
// digits. The steps run on one bus, and a later step sees what the earlier ones changed.
struct Case {
  const char *name;
  std::vector<Step> steps;
};

// Refused writes are followed by a read showing the old value, as the error byte alone would not
// prove that nothing changed. A lone high byte is judged with the low byte already stored: the
// goal starts at 0x03E8, so 0x10 in register 31 would make 0x10E8 = 4328 and is refused, while
// 0x0F makes 0x0FE8 = 4072 and is taken. Sync writes list the register, the bytes per servo, then
// an id and its data for each servo: {30, 2, 1, 0x00, 0x10, ...} offers servo 1 the value 4096,
// which is skipped without stopping servo 2's slice.
const Case kCases[] = {
    {"PingWorkedExample",
     {{{0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB}, {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC}}}},
    {"PingOfAbsentIdIsSilent", {{encoded(9, KV_INSTRUCTION_PING), kNone}}},
    {"ReadModelAndFirmware",
     {{read(1, 0, 2), ok(1, {0x1D, 0x00})}, {read(1, 2, 1), ok(1, {0x24})}}},
    {"ReadDefaults",
     {{read(1, 3, 3), ok(1, {1, 1, 250})},
      {read(4, 16, 1), ok(4, {2})},
      {read(1, 42, 2), ok(1, {120, 35})}}},
    {"ReadStartPositions",
     {{read(2, 36, 2), ok(2, {0xDC, 0x05})}, {read(5, 30, 2), ok(5, {0xB8, 0x0B})}}},
    {"ReadWholeTable", {{read(1, 0, 50), ok(1, kEepromDefaults + kRamAtStart)}}},
    {"ReadPastTableEnd",
     {{read(1, 48, 3), failed(1, KV_STATUS_RANGE)}, {read(1, 50, 1), failed(1, KV_STATUS_RANGE)}}},
    {"ReadOfNothing", {{read(1, 30, 0), failed(1, KV_STATUS_RANGE)}}},
    {"ReadWithoutLength",
     {{encoded(1, KV_INSTRUCTION_READ, {30}), failed(1, KV_STATUS_INSTRUCTION)}}},
    {"WriteByteThenRead", {{write(1, {25, 1}), ok(1)}, {read(1, 25, 1), ok(1, {1})}}},
    {"WriteWordThenRead",
     {{write(2, {32, 0x2C, 0x01}), ok(2)}, {read(2, 32, 2), ok(2, {0x2C, 0x01})}}},
    {"WriteGoalTurnsTorqueOn",
     {{read(3, 24, 1), ok(3, {0})},
      {write(3, {30, 0xD0, 0x07}), ok(3)},
      {read(3, 24, 1), ok(3, {1})}}},
    {"OutOfRangeIsNotWritten",
     {{write(1, {30, 0x00, 0x10}), failed(1, KV_STATUS_RANGE)},
      {write(1, {25, 2}), failed(1, KV_STATUS_RANGE)},
      {write(1, {16, 3}), failed(1, KV_STATUS_RANGE)},
      {read(1, 24, 8), ok(1, {0, 0, 0, 0, 32, 0, 0xE8, 0x03})}}},
    {"HighByteAloneIsCheckedAsAWord",
     {{write(1, {31, 0x10}), failed(1, KV_STATUS_RANGE)},
      {write(1, {31, 0x0F}), ok(1)},
      {read(1, 30, 2), ok(1, {0xE8, 0x0F})}}},
    {"ReadOnlyIsNotWritten",
     {{write(1, {36, 0, 0}), failed(1, KV_STATUS_RANGE)},
      {write(1, {0, 0}), failed(1, KV_STATUS_RANGE)},
      {write(1, {46, 1}), failed(1, KV_STATUS_RANGE)},
      {read(1, 36, 2), ok(1, {0xE8, 0x03})}}},
    {"BlockTouchingReadOnlyIsNotWritten",
     {{write(1, {34, 0x00, 0x02, 0, 0}), failed(1, KV_STATUS_RANGE)},
      {read(1, 34, 2), ok(1, {0xFF, 0x03})}}},
    {"WritePastTableEnd",
     {{write(1, {49, 0, 0}), failed(1, KV_STATUS_RANGE)}, {read(1, 48, 2), ok(1, {32, 0})}}},
    {"IdWriteMovesTheServoAfterItsAnswer",
     {{write(2, {3, 7}), ok(2)},
      {encoded(7, KV_INSTRUCTION_PING), ok(7)},
      {encoded(2, KV_INSTRUCTION_PING), kNone},
      {read(7, 3, 1), ok(7, {7})},
      {write(7, {3, 254}), failed(7, KV_STATUS_RANGE)},
      {encoded(kAll, KV_INSTRUCTION_FACTORY_RESET), kNone},
      {read(7, 3, 1), ok(7, {7})}}},
    {"WriteWithoutData", {{write(1, {25}), failed(1, KV_STATUS_INSTRUCTION)}}},
    {"LockedEepromIsNotWritten",
     {{write(1, {5, 10}), ok(1)},
      {write(1, {47, 1}), ok(1)},
      {write(1, {5, 20}), failed(1, KV_STATUS_RANGE)},
      {write(1, {25, 1}), ok(1)},
      {write(1, {47, 0}), failed(1, KV_STATUS_RANGE)},
      {read(1, 47, 1), ok(1, {1})},
      {read(1, 5, 1), ok(1, {10})},
      // A reset restores the factory settings but leaves the lock: only a power cycle clears it.
      {encoded(1, KV_INSTRUCTION_FACTORY_RESET), ok(1)},
      {read(1, 5, 1), ok(1, {250})},
      {read(1, 47, 1), ok(1, {1})},
      {write(1, {5, 20}), failed(1, KV_STATUS_RANGE)}}},
    {"BadChecksumIsAnsweredByTheAddressedServo",
     {{{0xFF, 0xFF, 0x01, 0x04, 0x02, 0x24, 0x02, 0xD3}, failed(1, KV_STATUS_CHECKSUM)},
      {{0xFF, 0xFF, 0x09, 0x04, 0x02, 0x24, 0x02, 0xD3}, kNone},
      {{0xFF, 0xFF, 0xFE, 0x04, 0x03, 0x19, 0x01, 0x00}, kNone},
      {{0xFF, 0xFF, 0x01, 0x04, 0x03, 0x19, 0x01, 0x00}, failed(1, KV_STATUS_CHECKSUM)},
      {read(1, 25, 1), ok(1, {0})}}},
    {"UnknownInstruction",
     {{encoded(1, 0x07), failed(1, KV_STATUS_INSTRUCTION)},
      {encoded(1, 0x55, {1, 2}), failed(1, KV_STATUS_INSTRUCTION)}}},
    {"SyncWriteToOneServoIsRefused",
     {{encoded(1, KV_INSTRUCTION_SYNC_WRITE, {25, 1, 1, 1}), failed(1, KV_STATUS_INSTRUCTION)}}},
    {"RegWriteWaitsForAction",
     {{encoded(1, KV_INSTRUCTION_REG_WRITE, {25, 1}), ok(1)},
      {read(1, 44, 1), ok(1, {1})},
      {read(1, 25, 1), ok(1, {0})},
      {encoded(kAll, KV_INSTRUCTION_ACTION), kNone},
      {read(1, 25, 1), ok(1, {1})},
      {read(1, 44, 1), ok(1, {0})}}},
    {"RegWriteOutOfRangeIsNotRegistered",
     {{encoded(2, KV_INSTRUCTION_REG_WRITE, {25, 5}), failed(2, KV_STATUS_RANGE)},
      {read(2, 44, 1), ok(2, {0})},
      {encoded(2, KV_INSTRUCTION_ACTION), failed(2, KV_STATUS_INSTRUCTION)}}},
    {"ActionAddressedToOneServo",
     {{encoded(2, KV_INSTRUCTION_REG_WRITE, {30, 0x00, 0x08}), ok(2)},
      {encoded(3, KV_INSTRUCTION_REG_WRITE, {25, 1}), ok(3)},
      {encoded(2, KV_INSTRUCTION_ACTION), ok(2)},
      {read(2, 24, 1), ok(2, {1})},
      {read(3, 44, 2), ok(3, {1, 0})}}},
    {"FactoryResetKeepsTheId",
     {{write(1, {5, 10}), ok(1)},
      {write(1, {25, 1}), ok(1)},
      {write(1, {30, 0xD0, 0x07}), ok(1)},
      {encoded(1, KV_INSTRUCTION_FACTORY_RESET), ok(1)},
      {read(1, 3, 3), ok(1, {1, 1, 250})},
      {read(1, 24, 2), ok(1, {0, 0})}}},
    {"SyncWriteGivesEachServoItsSlice",
     {{encoded(kAll, KV_INSTRUCTION_SYNC_WRITE, {30, 2, 1, 0x00, 0x08, 3, 0x34, 0x08}), kNone},
      {read(1, 30, 2), ok(1, {0x00, 0x08})},
      {read(3, 30, 2), ok(3, {0x34, 0x08})},
      {read(2, 30, 2), ok(2, {0xDC, 0x05})},
      {read(3, 24, 1), ok(3, {1})}}},
    {"SyncWriteSkipsABadSlice",
     {{encoded(kAll, KV_INSTRUCTION_SYNC_WRITE, {30, 2, 1, 0x00, 0x10, 2, 0x00, 0x08, 9, 1, 1}),
       kNone},
      {read(1, 30, 2), ok(1, {0xE8, 0x03})},
      {read(2, 30, 2), ok(2, {0x00, 0x08})}}},
    {"MalformedSyncWriteChangesNothing",
     {{encoded(kAll, KV_INSTRUCTION_SYNC_WRITE, {25, 1, 1, 1, 2}), kNone},
      {encoded(kAll, KV_INSTRUCTION_SYNC_WRITE, {25, 0}), kNone},
      {read(1, 25, 1), ok(1, {0})}}},
    {"BroadcastsAreSilent",
     {{encoded(kAll, KV_INSTRUCTION_PING), kNone},
      {read(kAll, 36, 2), kNone},
      {write(kAll, {25, 1}), kNone},
      {read(4, 25, 1), ok(4, {1})},
      {write(kAll, {25, 9}), kNone},
      {read(5, 25, 1), ok(5, {1})}}},
    {"BroadcastFactoryReset",
     {{write(kAll, {25, 1}), kNone},
      {encoded(kAll, KV_INSTRUCTION_FACTORY_RESET), kNone},
      {read(5, 25, 1), ok(5, {0})},
      {read(5, 3, 1), ok(5, {5})}}},
    {"StatusReturnLevelZeroAnswersPingOnly",
     {{write(2, {16, 0}), ok(2)},
      {read(2, 25, 1), kNone},
      {write(2, {25, 1}), kNone},
      {encoded(2, KV_INSTRUCTION_PING), ok(2)},
      {encoded(2, 0x07), kNone}}},
    {"StatusReturnLevelOneAlsoAnswersRead",
     {{write(2, {16, 1}), ok(2)},
      {write(2, {25, 1}), kNone},
      {read(2, 25, 1), ok(2, {1})},
      {encoded(2, KV_INSTRUCTION_FACTORY_RESET), kNone},
      {write(2, {25, 1}), ok(2)}}},
    {"AlarmsGoWithEveryStatus",
     {// A minimum of 13.0 V, above the 12.0 V present.
      {write(3, {12, 130}), failed(3, KV_STATUS_INPUT_VOLTAGE)},
      {encoded(3, KV_INSTRUCTION_PING), failed(3, KV_STATUS_INPUT_VOLTAGE)},
      {read(3, 36, 2), encoded(3, KV_STATUS_INPUT_VOLTAGE, {0xD0, 0x07})},
      // A limit of 30 degrees, below the 35 present.
      {write(3, {11, 30}), failed(3, KV_STATUS_INPUT_VOLTAGE | KV_STATUS_OVERHEATING)},
      {write(3, {12, 60}), failed(3, KV_STATUS_OVERHEATING)},
      {encoded(2, KV_INSTRUCTION_PING), ok(2)}}},
};

// GoogleTest finds this through the namespace of Case, so it has to stay in the same one; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Case &test, std::ostream *out) { *out << test.name; }

class Instructions : public ::testing::TestWithParam<Case> {};

TEST_P(Instructions, AnswerAsExpected) {
  // A new bus for each case, so ids, locks and registers changed by one case can't reach the next
  // and the cases may run in any order.
  VirtualServoBus bus;
  // Ends the case here with the bus's own reason, rather than letting every step fail on a device
  // that was not set up.
  ASSERT_TRUE(bus.ok()) << bus.error();
  RawClient client(bus.device_path());
  ASSERT_TRUE(client.is_open());
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step &step = GetParam().steps[i];
    // EXPECT lets the later steps run after a mismatch, so the first step reported is the one to
    // look at; those after it may fail only because of it. Steps count from 0.
    EXPECT_EQ(client.answer_to(step.request, step.answer.size()), step.answer) << "step " << i;
  }
}

// Without the name function the cases would be numbered, and adding one in the middle of the table
// would rename those behind it.
INSTANTIATE_TEST_SUITE_P(Table, Instructions, ::testing::ValuesIn(kCases),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vsb::testing
