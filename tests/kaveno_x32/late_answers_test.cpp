// Requests that went unanswered: whose answers still count as late, for how long, and from
// bytes that come in pieces between transactions.
#include "late_answers.h"

#include <gtest/gtest.h>

#include "packet_bytes.h"

namespace {

using namespace std::chrono_literals;
using kaveno::transaction::LateAnswers;
using Clock = std::chrono::steady_clock;

const auto kRead = *kaveno::transaction::read_request(3, 36, 2);

TEST(LateAnswers, AWindowPerServoThatItsAnswerCloses) {
  LateAnswers late;
  const auto now = Clock::now();
  late.add(kRead, {3, 2}, now, now + 10s, {});
  EXPECT_TRUE(late.any_open());
  EXPECT_EQ(late.open_until(3), now + 10s);
  EXPECT_FALSE(late.open_until(4));

  kaveno::protocol::Packet echo;
  kaveno::protocol::scan(encoded(3, 0x02, {36, 2}), echo);
  EXPECT_TRUE(late.recognise(echo));  // its echo leaves the answer to come
  EXPECT_TRUE(late.open_until(3));
  late.take_bytes(encoded(3, 0, {0x10, 0x02}));
  EXPECT_FALSE(late.open_until(3));
  EXPECT_TRUE(late.take_excess());
  EXPECT_FALSE(late.take_excess());
}

TEST(LateAnswers, OnlyWhileTheWindowIsOpen) {
  LateAnswers late;
  const auto now = Clock::now();
  late.add(kRead, {3, 2}, now - 50ms, now - 1ms, {});
  EXPECT_FALSE(late.any_open());
  late.take_bytes(encoded(3, 0, {0x10, 0x02}));
  EXPECT_FALSE(late.take_excess());
}

TEST(LateAnswers, AnAnswerInPiecesAmidNoise) {
  LateAnswers late;
  const auto now = Clock::now();
  late.add(kRead, {3, 2}, now, now + 10s, {});
  Bytes bytes = Bytes{0x00, 0xFF, 0x13} + encoded(5, 0, {}) + encoded(3, 0, {0x10, 0x02});
  for (std::uint8_t byte : bytes) late.take_bytes({&byte, 1});
  EXPECT_TRUE(late.take_excess());
  EXPECT_FALSE(late.open_until(3));
}

TEST(LateAnswers, BehindAnIncompleteHeaderOfNoise) {
  // A header of servo 5 that claims 238 parameters, which never come.
  const Bytes bytes = Bytes{0xFF, 0xFF, 0x05, 0xF0} + encoded(3, 0, {0x10, 0x02});
  for (const bool in_pieces : {false, true}) {
    LateAnswers late;
    const auto now = Clock::now();
    late.add(kRead, {3, 2}, now, now + 10s, {});
    if (in_pieces) {
      for (std::uint8_t byte : bytes) late.take_bytes({&byte, 1});
    } else {
      late.take_bytes(bytes);
    }
    EXPECT_TRUE(late.take_excess()) << (in_pieces ? "byte by byte" : "at once");
    EXPECT_FALSE(late.open_until(3)) << (in_pieces ? "byte by byte" : "at once");
  }
}

}  // namespace
