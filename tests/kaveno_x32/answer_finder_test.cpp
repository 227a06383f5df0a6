// Picking the answer out of what arrives after a request, whole or byte by byte.
#include "answer_finder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "late_answers.h"
#include "packet_bytes.h"

namespace {

using kaveno::transaction::AnswerFinder;
using kaveno::transaction::Echo;
using kaveno::transaction::Expected;
using kaveno::transaction::LateAnswers;
using kaveno::transaction::PacketWalker;
using kaveno::transaction::Request;

// READ of registers 36-37 of servo 1: its echo is a well-formed status with error 0x02.
const Request kRead = *kaveno::transaction::read_request(1, 36, 2);
const Bytes kEcho = encoded(1, KV_INSTRUCTION_READ, {36, 2});
const Bytes kAnswer = encoded(1, 0x00, {0x10, 0x02});
// A write whose data is itself a status of servo 1, and an answer of eight bytes that
// carry a refusal of servo 1: neither inner packet answers anything.
const Bytes kInnerStatus = encoded(1, 0x00, {});
const Request kWriteOfAStatus = *kaveno::transaction::write_request(1, 30, kInnerStatus);
const Bytes kEchoOfAStatus = encoded(1, KV_INSTRUCTION_WRITE, Bytes{30} + kInnerStatus);
const Request kReadOfEight = *kaveno::transaction::read_request(1, 0, 8);
const Bytes kEightWithARefusal = encoded(1, KV_STATUS_RANGE, {}) + Bytes{0x00, 0x00};
Bytes corrupted(Bytes bytes) {
  bytes.back() ^= 0xFF;
  return bytes;
}

struct FinderCase {
  std::string name;
  Bytes received;
  bool found;
  bool saw_other;
  Bytes params = {};
  std::uint8_t code = 0;
  Expected expected = {1, 2};
  Request sent = kRead;
  Echo echo = Echo::kUnknown;  // what the handle knows of its adapter
};

void PrintTo(const FinderCase &c, std::ostream *out) { *out << c.name; }

class AnswerFinderTest : public testing::TestWithParam<FinderCase> {
 protected:
  void check(AnswerFinder &finder, bool found) {
    const FinderCase &c = GetParam();
    ASSERT_EQ(found, c.found);
    EXPECT_EQ(finder.saw_other(), c.saw_other);
    if (!found) return;
    const auto params = finder.answer().parameters();
    EXPECT_EQ(Bytes(params.begin(), params.end()), c.params);
    EXPECT_EQ(finder.answer().code, c.code);
  }
};

TEST_P(AnswerFinderTest, AllAtOnce) {
  AnswerFinder finder(GetParam().expected, &GetParam().sent, GetParam().echo);
  check(finder, finder.add(GetParam().received));
}

TEST_P(AnswerFinderTest, ByteByByte) {
  AnswerFinder finder(GetParam().expected, &GetParam().sent, GetParam().echo);
  bool found = false;
  for (std::uint8_t byte : GetParam().received) {
    ASSERT_FALSE(found) << "answer found before its last byte";
    found = finder.add({&byte, 1});
  }
  check(finder, found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnswerFinderTest,
    testing::Values(
        FinderCase{"Answer", kAnswer, true, false, {0x10, 0x02}},
        FinderCase{"EchoSkipped", kEcho + kAnswer, true, false, {0x10, 0x02}},
        FinderCase{"NoiseThenEchoSkipped", Bytes{0x00, 0x7F} + kEcho + kAnswer, true, false,
                   {0x10, 0x02}},
        FinderCase{"EchoAloneIsNoAnswer", kEcho, false, false},
        FinderCase{"OtherIdSkipped", encoded(2, 0, {0x01, 0x02}) + kAnswer, true, true,
                   {0x10, 0x02}},
        FinderCase{"OtherIdOnly", encoded(2, 0, {0x01, 0x02}), false, true},
        FinderCase{"WrongCountOnly", encoded(1, 0, {0x01, 0x02, 0x03}), false, true},
        FinderCase{"LateWriteAnswerOnly", encoded(1, 0, {}), false, true},
        FinderCase{"CorruptOnly", corrupted(kAnswer), false, true},
        FinderCase{"CorruptThenAnswer", corrupted(kAnswer) + kAnswer, true, true, {0x10, 0x02}},
        FinderCase{"ImpossibleLength", Bytes{0xFF, 0xFF, 0x01, 0x00, 0x00}, false, true},
        FinderCase{"Refusal", encoded(1, KV_STATUS_RANGE, {}), true, false, {}, KV_STATUS_RANGE},
        FinderCase{"ErrorBitsWithoutDataAreNoRefusal", encoded(1, KV_STATUS_OVERHEATING, {}),
                   false, true},
        FinderCase{"ErrorBitsWithData",
                   encoded(1, KV_STATUS_OVERHEATING | KV_STATUS_OVERLOAD, {0x10, 0x02}), true,
                   false, {0x10, 0x02}, KV_STATUS_OVERHEATING | KV_STATUS_OVERLOAD},
        // Noise that looks like a header claiming 200 bytes must not hide the answer.
        FinderCase{"AnswerAfterAHeaderOfNoise", Bytes{0xFF, 0xFF, 0x01, 0xC8} + kAnswer, true,
                   false, {0x10, 0x02}},
        // More bytes at once than one walk looks at anew.
        FinderCase{"AnswerAfterLongNoise", Bytes(300, 0x00) + kAnswer, true, false, {0x10, 0x02}},
        FinderCase{"IncompleteAnswer", Bytes(kAnswer.begin(), kAnswer.end() - 1), false, false},
        FinderCase{"AnyStatusWhenAnyIsExpected", kEcho + encoded(9, 0, {1, 2, 3}), true, false,
                   {1, 2, 3}, 0, Expected{}},
        FinderCase{"StatusInsideTheEcho", kEchoOfAStatus + encoded(1, 0, {}), true, false, {}, 0,
                   Expected{1, 0}, kWriteOfAStatus},
        FinderCase{"EchoCarryingAStatusAlone", kEchoOfAStatus, false, false, {}, 0, Expected{1, 0},
                   kWriteOfAStatus},
        FinderCase{"RefusalInsideTheAnswer", encoded(1, 0, kEightWithARefusal), true, false,
                   kEightWithARefusal, 0, Expected{1, 8}, kReadOfEight},
        // A status byte for byte its request: an answer where nothing echoes, the second copy
        // where the adapter echoes.
        FinderCase{"CopyWithoutEchoIsTheAnswer", kEcho, true, false, {36, 2}, KV_INSTRUCTION_READ,
                   {1, 2}, kRead, Echo::kNone},
        FinderCase{"SecondCopyWithEchoIsTheAnswer", kEcho + kEcho, true, false, {36, 2},
                   KV_INSTRUCTION_READ, {1, 2}, kRead, Echo::kEchoes},
        FinderCase{"CopyWithEchoAloneIsNoAnswer", kEcho, false, false, {}, 0, {1, 2}, kRead,
                   Echo::kEchoes},
        FinderCase{"EchoOfAWriteWhereNothingEchoesIsSkipped", kEchoOfAStatus + encoded(1, 0, {}),
                   true, true, {}, 0, Expected{1, 0}, kWriteOfAStatus, Echo::kNone}),
    [](const testing::TestParamInfo<FinderCase> &test) { return test.param.name; });

TEST(AnswerFinder, WithoutARequestAnEchoShapedStatusIsTheAnswer) {
  AnswerFinder finder({}, nullptr);
  ASSERT_TRUE(finder.add(kEcho));
  EXPECT_EQ(finder.answer().code, KV_INSTRUCTION_READ);
}

TEST(AnswerFinder, CopiesTellWhetherTheAdapterEchoes) {
  AnswerFinder echoed({1, 2}, &kRead);
  ASSERT_TRUE(echoed.add(kEcho + kAnswer));
  EXPECT_EQ(echoed.copies(), 1);

  AnswerFinder direct({1, 2}, &kRead);
  ASSERT_TRUE(direct.add(kAnswer));
  EXPECT_EQ(direct.copies(), 0);

  // One copy alone: an echo, with the servo silent, or the servo's status.
  AnswerFinder alone({1, 2}, &kRead);
  EXPECT_FALSE(alone.add(kEcho));
  EXPECT_EQ(alone.copies(), 1);
  ASSERT_TRUE(alone.copy_that_may_answer());
  EXPECT_EQ(alone.copy_that_may_answer()->code, KV_INSTRUCTION_READ);
}

TEST(AnswerFinder, LateAnswersAreNeitherTheAnswerNorForeign) {
  // A READ of servo 2 went unanswered; its answer may come for another 10 s.
  const Request earlier = *kaveno::transaction::read_request(2, 36, 2);
  const Bytes late_answer = encoded(2, 0, {0x34, 0x12});
  // Behind noise that begins a packet of 238 parameters, too.
  for (const Bytes &noise : {Bytes{}, Bytes{0xFF, 0xFF, 0x05, 0xF0}}) {
    LateAnswers late;
    const auto now = kaveno::Clock::now();
    late.add(earlier, {2, 2}, now, now + std::chrono::seconds(10));

    AnswerFinder finder({1, 2}, &kRead, Echo::kNone, &late);
    EXPECT_FALSE(finder.add(noise + late_answer));
    EXPECT_FALSE(finder.saw_other());
    EXPECT_TRUE(finder.add(kAnswer));
    EXPECT_TRUE(finder.late_answers().beyond_wire.has_value());
    late.answered(finder.late_answers());
    EXPECT_FALSE(late.open_until(2));

    // Now answered: the same status again is foreign.
    AnswerFinder next({1, 2}, &kRead, Echo::kNone, &late);
    EXPECT_FALSE(next.add(late_answer));
    EXPECT_TRUE(next.saw_other());
  }
}

TEST(AnswerFinder, LongNoiseNeverOverflows) {
  AnswerFinder finder({1, 2}, &kRead);
  // Each chunk starts with a header claiming 254 parameters.
  const Bytes noise = Bytes{0xFF, 0xFF, 0x01, 0xFF} + Bytes(PacketWalker::kChunk - 4, 0x00);
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(finder.add(noise));
  EXPECT_TRUE(finder.add(kAnswer));
}

}  // namespace
