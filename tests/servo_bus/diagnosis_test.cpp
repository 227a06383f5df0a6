// Why a servo did not answer, said only from what the servo does once the earlier request's
// answer can no longer come: the status return level where it answers pings only, the id or
// the rate where nothing answers, and neither behind an adapter that holds answers long.
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

struct Silence {
  const char *name;
  int latency_ms;      // of the adapter
  std::uint8_t level;  // servo 2's status return level
  std::vector<std::string> args;
  const char *extra_ms;
  const char *said;      // on standard error (or standard output when the command succeeds)
  const char *not_said;  // on either
  std::vector<std::string> before = {};  // a command run first, whose answers come late
};

constexpr const char *kLevelZero = "at status return level 0 the servo answers pings only";
constexpr const char *kLevelHint = "hint: servo-bus write 2 status_return_level 1";
constexpr const char *kIdOrRate = "hint: is the servo at another id or baud rate?";

const Silence kSilences[] = {
    {"ReadAtLevel0", 0, 0, {"read", "2", "led"}, "100", kLevelHint, kIdOrRate},
    {"DumpAtLevel0", 0, 0, {"dump", "2"}, "100", kLevelHint, kIdOrRate},
    {"WatchAtLevel0", 0, 0, {"watch", "2", "--count", "1"}, "100", kLevelHint, kIdOrRate},
    {"ReadOfAnAbsentServo", 0, 2, {"read", "9", "led"}, "100", kIdOrRate, kLevelZero},
    {"WatchOfAnAbsentServo", 0, 2, {"watch", "9", "--count", "1"}, "100", kIdOrRate, kLevelZero},
    // Behind an adapter that holds answers 200 ms, a read times out before its answer comes.
    {"SlowReadAtLevel2", 200, 2, {"read", "2", "led"}, "50", "", kLevelZero},
    {"SlowDumpAtLevel2", 200, 2, {"dump", "2"}, "20", "", kLevelZero},
    {"SlowWatchAtLevel2", 200, 2, {"watch", "2", "--count", "1"}, "50", "", kLevelZero},
    {"SlowWriteAtLevel2", 200, 2, {"write", "2", "led", "1"}, "50", "", kLevelZero},
    {"SlowWriteAtLevel1", 200, 1, {"write", "2", "led", "1"}, "50", "", kLevelZero},
    {"SlowReadAtLevel0", 200, 0, {"read", "2", "led"}, "250", kLevelHint, kIdOrRate},
    {"SlowReadAfterATimedOutPing",
     200,
     2,
     {"read", "2", "led"},
     "50",
     "",
     kLevelZero,
     {"ping", "2"}},
};

void PrintTo(const Silence &silence, std::ostream *out) { *out << silence.name; }

class Diagnosis : public ToolTest, public ::testing::WithParamInterface<Silence> {};

TEST_P(Diagnosis, SaysWhatTheServoDoesNotWhatTheFirstTimeOutSuggests) {
  const Silence &silence = GetParam();
  bus.set_latency(std::chrono::milliseconds(silence.latency_ms));
  bus.poke_byte(2, 16, silence.level);
  if (!silence.before.empty()) tool(silence.before, silence.extra_ms);
  const Finished finished = tool(silence.args, silence.extra_ms);
  const std::string said = finished.out + finished.err;
  EXPECT_TRUE(has(said, silence.said)) << said;
  EXPECT_FALSE(has(said, silence.not_said)) << said;
}

INSTANTIATE_TEST_SUITE_P(Table, Diagnosis, ::testing::ValuesIn(kSilences),
                         [](const ::testing::TestParamInfo<Silence> &test) {
                           return std::string(test.param.name);
                         });

}  // namespace
}  // namespace servo_bus::testing
