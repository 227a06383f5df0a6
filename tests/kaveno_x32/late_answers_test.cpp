// Requests that went unanswered: whose answers still count as late, for how long, and from
// bytes that come in pieces between transactions.
#include "late_answers.h"

#include <gtest/gtest.h>

#include "packet_bytes.h"

namespace {

using namespace std::chrono_literals;
using kaveno::Clock;
using kaveno::transaction::LateAnswers;

const auto kRead = *kaveno::transaction::read_request(3, 36, 2);
const Bytes kLateAnswer = encoded(3, 0, {0x10, 0x02});

// Bytes between transactions, learned from as the bus does; true when a late answer came.
bool learn(LateAnswers &late, std::span<const std::uint8_t> bytes) {
  const LateAnswers::Seen seen = late.take_bytes(bytes);
  late.answered(seen);
  return seen.beyond_wire.has_value();
}

TEST(LateAnswers, AWindowPerServoThatItsAnswerCloses) {
  LateAnswers late;
  const auto now = Clock::now();
  late.add(kRead, {3, 2}, now, now + 10s);
  EXPECT_TRUE(late.any_open());
  EXPECT_EQ(late.open_until(3), now + 10s);
  EXPECT_FALSE(late.open_until(4));

  kaveno::protocol::Packet echo;
  kaveno::protocol::scan(encoded(3, KV_INSTRUCTION_READ, {36, 2}), echo);
  LateAnswers::Seen seen;
  EXPECT_TRUE(late.recognise(echo, seen));  // its echo leaves the answer to come
  late.answered(seen);
  EXPECT_TRUE(late.open_until(3));
  const LateAnswers::Seen answer = late.take_bytes(kLateAnswer);
  late.answered(answer);
  EXPECT_FALSE(late.open_until(3));
  EXPECT_TRUE(answer.beyond_wire);
  EXPECT_FALSE(late.take_bytes(kLateAnswer).beyond_wire);
}

TEST(LateAnswers, OnlyWhileTheWindowIsOpen) {
  LateAnswers late;
  const auto now = Clock::now();
  late.add(kRead, {3, 2}, now - 50ms, now - 1ms);
  EXPECT_FALSE(late.any_open());
  EXPECT_FALSE(late.take_bytes(kLateAnswer).beyond_wire);
}

TEST(LateAnswers, HowLongBeyondTheWireItCame) {
  LateAnswers late;
  const auto now = Clock::now();
  late.add(kRead, {3, 2}, now - 30ms, now + 10s);
  const auto beyond = late.take_bytes(kLateAnswer).beyond_wire;
  ASSERT_TRUE(beyond);
  EXPECT_GE(*beyond, 30ms);
}

struct NoiseCase {
  std::string name;
  Bytes before;  // what comes before the late answer
};

void PrintTo(const NoiseCase &c, std::ostream *out) { *out << c.name; }

class LateAnswerAmidNoise : public testing::TestWithParam<NoiseCase> {};

TEST_P(LateAnswerAmidNoise, AllAtOnceAndByteByByte) {
  for (const bool in_pieces : {false, true}) {
    LateAnswers late;
    const auto now = Clock::now();
    late.add(kRead, {3, 2}, now, now + 10s);
    const Bytes bytes = GetParam().before + kLateAnswer;
    bool answered = false;
    if (in_pieces) {
      for (std::uint8_t byte : bytes) answered |= learn(late, {&byte, 1});
    } else {
      answered = learn(late, bytes);
    }
    EXPECT_TRUE(answered) << (in_pieces ? "byte by byte" : "at once");
    EXPECT_FALSE(late.open_until(3)) << (in_pieces ? "byte by byte" : "at once");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateAnswerAmidNoise,
    testing::Values(NoiseCase{"Nothing", {}},
                    NoiseCase{"NoiseAndAStatusOfAnother",
                              Bytes{0x00, 0xFF, 0x13} + encoded(5, 0, {})},
                    // A header of servo 5 that claims 238 parameters, which never come.
                    NoiseCase{"AnIncompleteHeader", {0xFF, 0xFF, 0x05, 0xF0}},
                    NoiseCase{"AHeaderWithAnImpossibleLength", {0xFF, 0xFF, 0x05, 0x01}},
                    NoiseCase{"ACorruptPacket", Bytes{0xFF, 0xFF, 0x05, 0x02, 0x00, 0x00}}),
    [](const testing::TestParamInfo<NoiseCase> &test) { return test.param.name; });

// The bytes of an incomplete answer to an open request are not looked into: the status that
// its data spells is only data.
TEST(LateAnswers, AStatusInsideAnIncompleteLateAnswerIsData) {
  const auto read_eight = *kaveno::transaction::read_request(3, 0, 8);
  LateAnswers late;
  const auto now = Clock::now();
  late.add(read_eight, {3, 8}, now, now + 10s);
  late.add(kRead, {3, 2}, now, now + 20s);
  const Bytes inner = encoded(3, 0, {0x10, 0x02});  // 8 bytes: the data of an answer of eight
  const Bytes answer = encoded(3, 0, inner);
  EXPECT_FALSE(learn(late, Bytes(answer.begin(), answer.end() - 1)));
  EXPECT_TRUE(learn(late, Bytes(answer.end() - 1, answer.end())));
  EXPECT_EQ(late.open_until(3), now + 20s);  // the READ of two is still open
}

}  // namespace
