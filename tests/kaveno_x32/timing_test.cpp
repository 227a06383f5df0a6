// Response time-outs follow the wire.
#include "timing.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kaveno::transaction::response_time;
using kaveno::transaction::wire_time;

TEST(Timing, WireTimeCountsTenBitsAByteRoundedUp) {
  EXPECT_EQ(wire_time(16, 1'000'000), 160us);
  EXPECT_EQ(wire_time(1, 57'600), 174us);  // 173.6 us
  EXPECT_EQ(wire_time(0, 9'600), 0us);
}

TEST(Timing, AnAbsentServoIsGivenUpOnWithinFiveMillisecondsAtOneMegabaud) {
  // READ of a word: 8 bytes out, 8 bytes back.
  const auto read_word = response_time(8, 8, 1'000'000, 0us, 0us);
  EXPECT_LT(read_word, 5ms);
  EXPECT_GT(read_word, wire_time(16, 1'000'000) + kaveno::transaction::kMaxReturnDelay);
}

TEST(Timing, AdapterLatencyAndTheUsersOffsetAdd) {
  const auto base = response_time(8, 8, 1'000'000, 0us, 0us);
  EXPECT_EQ(response_time(8, 8, 1'000'000, 16ms, 0us), base + 16ms);
  EXPECT_EQ(response_time(8, 8, 1'000'000, 0us, 30ms), base + 30ms);
  // Slow lines wait for their bytes.
  EXPECT_EQ(response_time(8, 8, 9'600, 0us, 0us) - base, wire_time(16, 9'600) - 160us);
}

}  // namespace
