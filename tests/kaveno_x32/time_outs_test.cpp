// The one time-out rule: what the answers, time-outs and late answers a handle sees make of
// the time-out of its next request. It follows the wire at the least, is patient with a slow
// adapter until the first answer, gives servos that answered more time, rises at once with a
// late answer and comes down when the adapter is made fast.
#include "time_outs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kaveno::Clock;
using kaveno::transaction::kMaxReturnDelay;
using kaveno::transaction::kPresentGrace;
using kaveno::transaction::kResponseMargin;
using kaveno::transaction::kSlowAdapterLatency;
using kaveno::transaction::TimeOuts;
using kaveno::transaction::wire_time;

// A READ of a word at 1000000 baud: 8 bytes each way.
const Clock::duration kWire = wire_time(16, 1'000'000);
// Nothing learned, no grace.
const Clock::duration kLeast = kWire + kResponseMargin + kMaxReturnDelay;

TEST(WireTime, TenBitsAByteRoundedUp) {
  EXPECT_EQ(wire_time(16, 1'000'000), 160us);
  EXPECT_EQ(wire_time(1, 57'600), 174us);  // 173.6 us
  EXPECT_EQ(wire_time(16, 9'600), 16667us);
  EXPECT_EQ(wire_time(0, 9'600), 0us);
}

struct Event {
  enum Kind { kAnswer, kTimeOut, kLateAnswer } kind;
  std::uint8_t id = 1;
  Clock::duration beyond{};  // beyond the wire, for answers
  int times = 1;
};

Event answers(std::uint8_t id, Clock::duration beyond, int times = 1) {
  return {Event::kAnswer, id, beyond, times};
}
Event time_out(std::uint8_t id) { return {Event::kTimeOut, id}; }
Event late_answer(Clock::duration beyond) { return {Event::kLateAnswer, 0, beyond}; }

struct TimeOutCase {
  std::string name;
  std::vector<Event> events;
  std::uint8_t asked;  // the servo of the next request
  Clock::duration at_least;
  Clock::duration at_most;
  std::chrono::microseconds published_latency = {};
  std::chrono::milliseconds extra = {};
};

void PrintTo(const TimeOutCase &c, std::ostream *out) { *out << c.name; }

class TimeOutRule : public testing::TestWithParam<TimeOutCase> {};

TEST_P(TimeOutRule, NextRequest) {
  const TimeOutCase &c = GetParam();
  TimeOuts times(c.published_latency);
  times.set_extra(c.extra);
  for (const Event &event : c.events) {
    for (int i = 0; i < event.times; ++i) {
      switch (event.kind) {
        case Event::kAnswer:
          times.answered(event.id, event.beyond);
          break;
        case Event::kTimeOut:
          times.unanswered(event.id);
          break;
        case Event::kLateAnswer:
          times.answered_late(event.beyond);
          break;
      }
    }
  }
  const Clock::duration time_out = times.time_out(c.asked, kWire);
  EXPECT_GE(time_out, c.at_least);
  EXPECT_LE(time_out, c.at_most);
}

// Until the first answer, every servo may be behind a slow adapter.
const Clock::duration kPatient = kLeast + kSlowAdapterLatency + kPresentGrace;

TimeOutCase exactly(std::string name, std::vector<Event> events, std::uint8_t asked,
                    Clock::duration time_out) {
  return {std::move(name), std::move(events), asked, time_out, time_out};
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeOutRule,
    testing::Values(
        exactly("NewHandleIsPatient", {}, 1, kPatient),
        exactly("StillPatientAfterFourTimeOuts",
                {time_out(1), time_out(2), time_out(3), time_out(4)}, 5, kPatient),
        // An absent servo at 1000000 baud is then given up on within 5 ms.
        exactly("FiveTimeOutsEndThePatience",
                {time_out(1), time_out(2), time_out(3), time_out(4), time_out(5)}, 6, kLeast),
        exactly("FiveTimeOutsOfOneServo",
                {time_out(1), time_out(1), time_out(1), time_out(1), time_out(1)}, 1, kLeast),
        exactly("AServoThatAnsweredGetsTheGrace", {answers(1, 50us, 20)}, 1,
                kLeast + kPresentGrace),
        exactly("UntilItTimesOut", {answers(1, 50us, 20), time_out(1)}, 1, kLeast),
        exactly("OneNeverAskedGetsNone", {answers(1, 50us, 20)}, 3, kLeast),
        TimeOutCase{"BehindASlowAdapter", {answers(1, 16ms, 50)}, 2, kWire + 16ms + kResponseMargin,
                    kWire + 16ms + 5ms},
        TimeOutCase{"TheAdapterMadeFast", {answers(1, 16ms, 50), answers(1, 1ms, 300)}, 2, kLeast,
                    kWire + 1ms + 5ms},
        TimeOutCase{"ALateAnswerRaisesItAtOnce", {answers(1, 50us, 50), late_answer(40ms)}, 2,
                    kWire + 40ms + kResponseMargin, kWire + 40ms + 40ms * 2 + kResponseMargin},
        TimeOutCase{"ALateAnswerBeforeAnyAnswer", {late_answer(30ms)}, 2,
                    kWire + 30ms + kResponseMargin, kWire + 30ms * 3 + kResponseMargin},
        TimeOutCase{"PublishedLatencyAndOffsetFromTheFirstCall", {answers(1, 50us, 50)}, 2,
                    kLeast + 16ms + 30ms, kLeast + 16ms + 30ms, 16ms, 30ms},
        // The offset counts on top of what is learned.
        TimeOutCase{"OffsetBehindASlowAdapter", {answers(1, 16ms, 50)}, 2,
                    kWire + 16ms + kResponseMargin + 30ms, kWire + 16ms + 5ms + 30ms, {}, 30ms}),
    [](const testing::TestParamInfo<TimeOutCase> &test) { return test.param.name; });

TEST(TimeOutRule, AnAbsentServoAtOneMegabaudWithinFiveMilliseconds) { EXPECT_LT(kLeast, 5ms); }

// A new handle waits for late answers as long as any adapter holds them, until it has heard
// one; then longer again once a late answer came; the offset on top.
TEST(LateHorizon, AsLongAsAnyAdapterUntilAnAnswerLongerOnceALateOneCame) {
  TimeOuts times;
  times.set_extra(30ms);
  EXPECT_EQ(times.late_horizon(), kaveno::transaction::kLongestAdapterLatency + 30ms);
  times.answered(1, 50us);
  EXPECT_EQ(times.late_horizon(), kaveno::transaction::kLateHorizon + 30ms);
  times.answered_late(10ms);
  EXPECT_EQ(times.late_horizon(), kaveno::transaction::kLateHorizonAfterLate + 30ms);

  TimeOuts silent;  // five requests unanswered: absent servos, no slow adapter to wait for
  for (std::uint8_t id = 1; id <= kaveno::transaction::kPatientRequests; ++id) {
    silent.unanswered(id);
  }
  EXPECT_EQ(silent.late_horizon(), kaveno::transaction::kLateHorizon);
}

}  // namespace
