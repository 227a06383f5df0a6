// What servo-bus says a write did, against the servo read back afterwards, at each status
// return level: at 2 the servo's status says so, at 1 a read-back, at 0 nothing can (the servo
// answers pings only) and the tool says that. A locked EEPROM is named as such.
#include "registers.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

namespace sr = servo_registers;

// A register of a servo, by the id it answers to, and the value it must hold.
struct Held {
  std::uint8_t id;
  std::uint8_t reg;
  std::uint8_t value;
};

struct LevelCase {
  const char *name;
  std::uint8_t level;  // of servo 3, before the command
  bool locked;         // its EEPROM locked (register 47)
  std::vector<std::string> args;
  int status;
  const char *said;  // on standard output when done, on standard error otherwise
  Held held;
};

constexpr const char *kByReadBack =
    ", confirmed by reading it back (no status: at status return level 1 the servo answers "
    "pings and reads only)\n";
constexpr const char *kUnconfirmed =
    " sent, unconfirmed: at status return level 0 the servo answers pings only\n";
constexpr const char *kLocked = "its EEPROM is locked (lock = 1); only a power cycle unlocks it";

const LevelCase kCases[] = {
    {"WriteAt2",
     2,
     false,
     {"write", "3", "led", "1"},
     0,
     "servo 3: led = 1 (on)\n",
     {3, sr::kLed, 1}},
    {"WriteAt1", 1, false, {"write", "3", "led", "1"}, 0, kByReadBack, {3, sr::kLed, 1}},
    {"WriteAt0", 0, false, {"write", "3", "led", "1"}, 0, kUnconfirmed, {3, sr::kLed, 1}},
    {"TorqueAt2",
     2,
     false,
     {"torque", "3", "on"},
     0,
     "servo 3: torque_enable = 1 (on)\n",
     {3, sr::kTorqueEnable, 1}},
    {"TorqueAt1", 1, false, {"torque", "3", "on"}, 0, kByReadBack, {3, sr::kTorqueEnable, 1}},
    {"TorqueAt0", 0, false, {"torque", "3", "on"}, 0, kUnconfirmed, {3, sr::kTorqueEnable, 1}},
    {"SetIdAt2",
     2,
     false,
     {"set-id", "3", "9"},
     0,
     "servo 3 now answers as id 9\n",
     {9, sr::kId, 9}},
    {"SetIdAt1",
     1,
     false,
     {"set-id", "3", "9"},
     0,
     "servo 3 now answers as id 9\n",
     {9, sr::kId, 9}},
    {"SetIdAt0",
     0,
     false,
     {"set-id", "3", "9"},
     0,
     "servo 3 now answers as id 9\n",
     {9, sr::kId, 9}},
    {"SetBaudAt2",
     2,
     false,
     {"set-baud", "3", "57600"},
     0,
     "found again at 57600 baud\n",
     {3, sr::kBaudRate, 34}},
    {"SetBaudAt1",
     1,
     false,
     {"set-baud", "3", "57600"},
     0,
     "found again at 57600 baud\n",
     {3, sr::kBaudRate, 34}},
    {"SetBaudAt0",
     0,
     false,
     {"set-baud", "3", "57600"},
     0,
     "found again at 57600 baud\n",
     {3, sr::kBaudRate, 34}},
    // The level itself, up and down: a write back to 2 is found out by the read-back.
    {"LevelFrom0To2",
     0,
     false,
     {"write", "3", "status_return_level", "2"},
     0,
     "confirmed by reading it back",
     {3, sr::kStatusReturnLevel, 2}},
    {"LevelFrom1To0",
     1,
     false,
     {"write", "3", "status_return_level", "0"},
     0,
     "confirmed: it now answers pings only\n",
     {3, sr::kStatusReturnLevel, 0}},
    {"LevelFrom2To1",
     2,
     false,
     {"write", "3", "status_return_level", "1"},
     0,
     "servo 3: status_return_level = 1 (answers ping and read)\n",
     {3, sr::kStatusReturnLevel, 1}},
    // The EEPROM locked: its registers refuse, the RAM still takes writes.
    {"LockedWriteAt2",
     2,
     true,
     {"write", "3", "return_delay", "10"},
     1,
     kLocked,
     {3, sr::kReturnDelay, 250}},
    {"LockedWriteAt1",
     1,
     true,
     {"write", "3", "return_delay", "10"},
     1,
     "servo 3 did not take return_delay = 10 (20 us): it reads back 250; its EEPROM is locked",
     {3, sr::kReturnDelay, 250}},
    {"LockedRamWriteAt1", 1, true, {"write", "3", "led", "1"}, 0, kByReadBack, {3, sr::kLed, 1}},
    {"LockedSetIdAt2", 2, true, {"set-id", "3", "9"}, 1, kLocked, {3, sr::kId, 3}},
    {"LockedSetIdAt1", 1, true, {"set-id", "3", "9"}, 1, kLocked, {3, sr::kId, 3}},
    {"LockedSetIdAt0",
     0,
     true,
     {"set-id", "3", "9"},
     1,
     "servo 3 did not take id = 9: it still answers as id 3",
     {3, sr::kId, 3}},
    {"LockedSetBaudAt1", 1, true, {"set-baud", "3", "57600"}, 1, kLocked, {3, sr::kBaudRate, 1}},
    // The lock itself: set once asked, and then only a power cycle clears it.
    {"LockAt2",
     2,
     false,
     {"write", "3", "lock", "1", "--yes"},
     0,
     "servo 3: lock = 1 (yes)\n",
     {3, sr::kLock, 1}},
    {"LockedUnlockAt2",
     2,
     true,
     {"write", "3", "lock", "0"},
     1,
     "servo 3 refused lock = 0 (no): its EEPROM is locked (lock = 1); only a power cycle",
     {3, sr::kLock, 1}},
    {"LockedUnlockAt1",
     1,
     true,
     {"write", "3", "lock", "0"},
     1,
     "servo 3 did not take lock = 0 (no): it reads back 1; its EEPROM is locked",
     {3, sr::kLock, 1}},
};

void PrintTo(const LevelCase &level, std::ostream *out) { *out << level.name; }

class StatusReturnLevels : public ToolTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(StatusReturnLevels, WhatTheToolSaysIsWhatTheServoHolds) {
  const LevelCase &level = GetParam();
  bus.poke_byte(3, sr::kStatusReturnLevel, level.level);
  bus.poke_byte(3, sr::kLock, level.locked ? 1 : 0);
  const Finished finished = tool(level.args);
  EXPECT_EQ(finished.status, level.status) << finished.err;
  const std::string &said = level.status == 0 ? finished.out : finished.err;
  EXPECT_TRUE(has(said, level.said)) << "out: " << finished.out << "err: " << finished.err;
  EXPECT_EQ(bus.byte_at(level.held.id, level.held.reg), level.held.value);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusReturnLevels, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LevelCase> &test) {
                           return std::string(test.param.name);
                         });

}  // namespace
}  // namespace servo_bus::testing
