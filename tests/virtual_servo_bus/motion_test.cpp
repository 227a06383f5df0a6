// The motion model on a clock of its own, then once over the pty.
#include "motion.h"

#include <gtest/gtest.h>

#include <thread>

#include "raw_client.h"
#include "virtual_servo_bus.h"

namespace vsb::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// One call to advance: where the servo starts, what it is told, how much time passes, and what the
// table must then show.
struct Travel {
  const char *name;
  std::uint16_t speed;
  std::uint16_t from;
  std::uint16_t goal;
  microseconds elapsed;
  std::uint16_t position;
  std::uint16_t present_speed;  // bit 10 set when moving towards lower positions
};

// Speed 0 means full speed, 8000 counts a second, reported as 1023: 10 ms gives 80 counts, so 1000
// becomes 1080, and 12.5 ms gives exactly 100. Other speeds are worth about 7.782 counts a second
// per unit: 100 travels 778 in a second, and 1023 travels 796 in 100 ms, from 2000 down to 1204.
// Speed 1 could cover 4669 counts in 600 s, enough for the whole range.
const Travel kTravels[] = {
    {"FullSpeedPartWay", 0, 1000, 1100, milliseconds(10), 1080, 1023},
    {"FullSpeedReachesGoalExactly", 0, 1000, 1100, microseconds(12'500), 1100, 0},
    {"NeverOvershoots", 0, 1000, 1100, milliseconds(1000), 1100, 0},
    {"SpeedHundred", 100, 1000, 3000, milliseconds(1000), 1778, 100},
    {"DownwardsAtTopSpeed", 1023, 2000, 0, milliseconds(100), 1204, 1023 | 1024},
    {"SlowestCrossesTheWholeRange", 1, 0, 4095, std::chrono::seconds(600), 4095, 0},
};

void PrintTo(const Travel &travel, std::ostream *out) { *out << travel.name; }

// Serves the table and the plain tests below; a plain TEST_F has no parameter and must not call
// GetParam().
class Motions : public ::testing::TestWithParam<Travel> {
 protected:
  // Declared before motion, which is built from it. The tests pass in later times themselves, so
  // none of them has to wait.
  Clock::time_point start = Clock::now();
  ControlTable table{1, 0};
  Motion motion{start};

  // Writes straight into the table, which allows the present position to be set and does not rely
  // on a goal write to turn torque on; that is why torque is set here.
  void set_off(std::uint16_t from, std::uint16_t goal, std::uint16_t speed) {
    table.set_word(reg::kPresentPosition, from);
    table.set_word(reg::kGoalPosition, goal);
    table.set_word(reg::kMovingSpeed, speed);
    table.set_byte(reg::kTorqueEnable, 1);
  }
};

TEST_P(Motions, MovesByTheSpeedTimesTheTime) {
  const Travel &travel = GetParam();
  set_off(travel.from, travel.goal, travel.speed);
  motion.advance(table, start + travel.elapsed);
  EXPECT_EQ(table.word(reg::kPresentPosition), travel.position);
  EXPECT_EQ(table.word(reg::kPresentSpeed), travel.present_speed);
  EXPECT_EQ(table.byte(reg::kMoving), travel.position != travel.goal ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Motions, ::testing::ValuesIn(kTravels),
                         [](const auto &test) { return std::string(test.param.name); });

TEST_F(Motions, SmallStepsAddUpLikeOneLongStep) {
  set_off(1000, 3000, 100);
  // A step of 1 ms at speed 100 is about 0.78 counts, less than the table can hold. The fraction
  // has to be carried from call to call, or rounding would distort the sum.
  for (int step = 1; step <= 1000; ++step) motion.advance(table, start + milliseconds(step));
  EXPECT_EQ(table.word(reg::kPresentPosition), 1778);  // 778.2 counts/s
}

TEST_F(Motions, TorqueOffHoldsThePosition) {
  set_off(1000, 3000, 0);
  motion.advance(table, start + milliseconds(10));
  table.set_byte(reg::kTorqueEnable, 0);
  // With torque on, the remaining 990 ms would be more than enough to reach 3000.
  motion.advance(table, start + milliseconds(1000));
  EXPECT_EQ(table.word(reg::kPresentPosition), 1080);
  EXPECT_EQ(table.byte(reg::kMoving), 0);
  EXPECT_EQ(table.word(reg::kPresentSpeed), 0);
}

TEST_F(Motions, FollowsAPanelRampOfHundredCountsInOneSecond) {
  set_off(2000, 2000, 0);
  for (int tick = 1; tick <= 100; ++tick) {
    // The goal moves 1 count per 10 ms, while full speed allows 80, so the servo must arrive at
    // every tick without lagging behind.
    table.set_word(reg::kGoalPosition, static_cast<std::uint16_t>(2000 + tick));
    motion.advance(table, start + milliseconds(10 * tick));
    ASSERT_EQ(table.word(reg::kPresentPosition), 2000 + tick) << "tick " << tick;
  }
}

// Reads the present position of servo 1 over the wire.
std::uint16_t present_position(RawClient &client) {
  const Bytes answer = client.answer_to(encoded(1, KV_INSTRUCTION_READ, {36, 2}), 8);
  // The data follows header, id, length and error, so the low byte is at index 5. A short answer
  // gives 0xFFFF, which is beyond the travel and can't pass for a position reached.
  return answer.size() == 8 ? static_cast<std::uint16_t>(answer[5] | answer[6] << 8) : 0xFFFF;
}

TEST(MotionOverThePty, GoalIsReachedAndTorqueOffStops) {
  VirtualServoBus bus;
  RawClient client(bus.device_path());
  ASSERT_EQ(client.answer_to(encoded(1, KV_INSTRUCTION_WRITE, {30, 0x4C, 0x04}), 6),  // 1100
            encoded(1, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // No sleep is needed, as each turn waits for an exchange over the pty; the deadline ends the
  // loop if the goal is not reached.
  while (present_position(client) != 1100 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(present_position(client), 1100);
  EXPECT_EQ(client.answer_to(encoded(1, KV_INSTRUCTION_READ, {46, 1}), 7), encoded(1, 0, {0}));

  // From 1100 this is 2900 counts, about 360 ms at full speed, so torque goes off while the servo
  // is still on its way.
  ASSERT_EQ(client.answer_to(encoded(1, KV_INSTRUCTION_WRITE, {30, 0xA0, 0x0F}), 6),  // 4000
            encoded(1, 0));
  ASSERT_EQ(client.answer_to(encoded(1, KV_INSTRUCTION_WRITE, {24, 0}), 6), encoded(1, 0));
  const std::uint16_t stopped = present_position(client);
  std::this_thread::sleep_for(milliseconds(50));  // 400 counts of travel, were it moving
  EXPECT_EQ(present_position(client), stopped);
  EXPECT_LT(stopped, 4000);
  EXPECT_EQ(client.answer_to(encoded(1, KV_INSTRUCTION_READ, {38, 2}), 8), encoded(1, 0, {0, 0}));
}

}  // namespace
}  // namespace vsb::testing
