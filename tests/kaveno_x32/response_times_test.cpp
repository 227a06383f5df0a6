// Time-outs that follow the wire at the least and learn the adapter from the answers a handle
// sees: patience for a slow adapter until the first answer, more time for servos that
// answered, a late answer raising the estimate at once and fast answers bringing it down.
#include "response_times.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kaveno::transaction::response_time;
using kaveno::transaction::ResponseTimes;

constexpr std::uint32_t kBaud = 1'000'000;
// A READ of a word: 8 bytes each way.
constexpr std::size_t kRequest = 8;
constexpr std::size_t kAnswer = 8;
const auto kWire = kaveno::transaction::wire_time(kRequest + kAnswer, kBaud);
const auto kFloor = response_time(kRequest, kAnswer, kBaud, 0us, 0us);

ResponseTimes::Duration time_out(const ResponseTimes &times, std::uint8_t id) {
  return times.time_out(id, kRequest, kAnswer, kBaud);
}

void answer_all(ResponseTimes &times, int count, std::chrono::microseconds excess) {
  for (int i = 0; i < count; ++i) times.answered(1, kWire + excess, kWire);
}

TEST(ResponseTimes, PatientForASlowAdapterUntilFiveServosHaveNotAnswered) {
  ResponseTimes times;
  for (std::uint8_t id = 1; id <= 5; ++id) {
    EXPECT_GT(time_out(times, id), 16ms + kFloor) << "id " << int{id};
    times.unanswered(id);
  }
  EXPECT_EQ(time_out(times, 6), kFloor);
  EXPECT_EQ(time_out(times, 1), kFloor);
}

TEST(ResponseTimes, AServoThatAnsweredGetsTheGrace) {
  ResponseTimes times;
  answer_all(times, 20, 50us);
  times.unanswered(2);
  EXPECT_EQ(time_out(times, 2), kFloor);
  EXPECT_EQ(time_out(times, 1), kFloor + kaveno::transaction::kPresentGrace);
  EXPECT_EQ(time_out(times, 3), kFloor);  // never asked, once the handle has heard the bus
}

TEST(ResponseTimes, LearnsASlowAdapterAndForgetsItWhenItIsFastAgain) {
  ResponseTimes times;
  answer_all(times, 50, 16ms);
  EXPECT_GT(time_out(times, 2), kWire + 16ms);
  EXPECT_LT(time_out(times, 2), kWire + 16ms + 5ms);  // an absent servo: within the latency + 5 ms
  answer_all(times, 300, 1ms);
  EXPECT_LT(time_out(times, 2), kWire + 1ms + 5ms);
}

TEST(ResponseTimes, ALateAnswerRaisesTheEstimateAtOnceAndTheHorizon) {
  ResponseTimes times;
  answer_all(times, 50, 50us);
  EXPECT_EQ(times.late_horizon(), kaveno::transaction::kLateHorizon);
  times.late_answer(40ms);
  EXPECT_GT(time_out(times, 2), kWire + 40ms);
  EXPECT_EQ(times.late_horizon(), kaveno::transaction::kLateHorizonAfterLate);
}

TEST(ResponseTimes, ThePublishedLatencyAndTheOffsetCountFromTheFirstCall) {
  ResponseTimes times(16ms);
  times.set_extra(30ms);
  answer_all(times, 50, 50us);
  EXPECT_EQ(time_out(times, 2), response_time(kRequest, kAnswer, kBaud, 16ms, 30ms));
}

}  // namespace
