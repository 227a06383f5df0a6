// The answers to a round of requests: matched by id however they come; what the round shows
// of an adapter whose echo the handle does not know yet (a copy of a ping reads as the status
// of a servo with the input-voltage bit alone); the garbled bytes among them, and the servos
// whose requests went out around them.
#include "request_round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "packet_bytes.h"

namespace {

using kaveno::Clock;
using kaveno::transaction::Echo;
using kaveno::transaction::kPingRound;
using kaveno::transaction::RequestRound;

Bytes ping(std::uint8_t id) { return encoded(id, KV_INSTRUCTION_PING, {}); }
Bytes status(std::uint8_t id, std::uint8_t error) { return encoded(id, error, {}); }
Bytes corrupted(Bytes bytes) {
  bytes.back() ^= 0xFF;
  return bytes;
}

const std::vector<std::uint8_t> kIds{1, 2, 3, 4, 5, 6, 7, 8};

// The copies of every ping but those of `lost`.
Bytes echoes(std::vector<std::uint8_t> lost = {}) {
  Bytes bytes;
  for (const std::uint8_t id : kIds) {
    if (std::find(lost.begin(), lost.end(), id) == lost.end()) bytes = bytes + ping(id);
  }
  return bytes;
}

struct RoundCase {
  std::string name;
  Bytes received;
  Echo shown;
  // The answers found once the echo is as shown, or as the probe would have told (`settled`).
  Echo settled;
  std::map<std::uint8_t, std::uint8_t> answers;
  std::size_t garbled = 0;
};

void PrintTo(const RoundCase &c, std::ostream *out) { *out << c.name; }

class PingRounds : public testing::TestWithParam<RoundCase> {};

TEST_P(PingRounds, AllAtOnceAndByteByByte) {
  const RoundCase &c = GetParam();
  for (const bool in_pieces : {false, true}) {
    RequestRound round(kPingRound, kIds, nullptr);
    if (in_pieces) {
      for (std::uint8_t byte : c.received) round.add({&byte, 1}, Clock::now());
    } else {
      round.add(c.received, Clock::now());
    }
    round.finish(Clock::now());
    const char *how = in_pieces ? "byte by byte" : "at once";
    EXPECT_EQ(round.echo_shown(), c.shown) << how;
    std::map<std::uint8_t, std::uint8_t> answers;
    for (const std::uint8_t id : kIds) {
      if (const auto answer = round.answer(id, c.settled)) answers[id] = answer->error;
    }
    EXPECT_EQ(answers, c.answers) << how;
    EXPECT_EQ(round.garbled(), c.garbled) << how;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PingRounds,
    testing::Values(
        // No echo: most pings bring back nothing.
        RoundCase{"NoEcho",
                  status(3, 0) + status(5, KV_STATUS_OVERHEATING),
                  Echo::kNone,
                  Echo::kNone,
                  {{3, 0}, {5, KV_STATUS_OVERHEATING}}},
        RoundCase{"NoEchoAndAVoltageAlarm",
                  status(3, 0) + status(2, KV_STATUS_INPUT_VOLTAGE),
                  Echo::kNone,
                  Echo::kNone,
                  {{2, KV_STATUS_INPUT_VOLTAGE}, {3, 0}}},
        // An echo, and the answers after it, in whatever order the servos answered.
        RoundCase{"Echo",
                  echoes() + status(5, 0) + status(3, KV_STATUS_OVERLOAD),
                  Echo::kEchoes,
                  Echo::kEchoes,
                  {{3, KV_STATUS_OVERLOAD}, {5, 0}}},
        RoundCase{"EchoAndAVoltageAlarm",
                  echoes() + status(2, KV_STATUS_INPUT_VOLTAGE),
                  Echo::kEchoes,
                  Echo::kEchoes,
                  {{2, KV_STATUS_INPUT_VOLTAGE}}},
        // One echo lost to noise: no sign of an adapter that does not echo.
        RoundCase{"EchoWithOneLost", echoes({7}), Echo::kUnknown, Echo::kEchoes, {}},
        // Every servo with a voltage alarm and no echo, or nothing there and an echo: the
        // round cannot tell.
        RoundCase{"EveryPingCameBackOnce",
                  echoes(),
                  Echo::kUnknown,
                  Echo::kNone,
                  {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}},
        // Late answers to earlier requests, of this handle or of one before it: no garble.
        RoundCase{"StatusesOfOthersAreNoGarble",
                  status(9, 0) + encoded(3, 0, {0x10, 0x02}) + status(4, 0),
                  Echo::kNone,
                  Echo::kNone,
                  {{4, 0}},
                  0},
        // What a collision leaves: a corrupt packet, bytes that begin none, one cut short. A
        // stretch of them between two packets is one.
        RoundCase{"CorruptNoiseAndCutShortAreGarbled",
                  corrupted(status(3, 0)) + Bytes{0x00, 0x7E} + status(4, 0) + Bytes{0x13} +
                      status(5, 0) + Bytes{0xFF, 0xFF, 0x06},
                  Echo::kNone,
                  Echo::kNone,
                  {{4, 0}, {5, 0}},
                  3}),
    [](const testing::TestParamInfo<RoundCase> &test) { return test.param.name; });

TEST(PingRound, CompleteOnceEveryPingHasItsAnswer) {
  const std::vector<std::uint8_t> ids{1, 2};
  RequestRound round(kPingRound, ids, nullptr);
  round.add(ping(1) + status(1, 0) + ping(2), Clock::now());
  EXPECT_FALSE(round.complete(Echo::kEchoes));
  round.add(status(2, KV_STATUS_INPUT_VOLTAGE), Clock::now());
  EXPECT_TRUE(round.complete(Echo::kEchoes));
  // Until the handle knows, a copy is no answer.
  EXPECT_FALSE(round.complete(Echo::kUnknown));
}

}  // namespace

// Garbled bytes point at the requests that went out while they came, or up to the answer
// window before: those left unanswered are the suspects.
TEST(RequestRound, SuspectsAreTheUnansweredAroundGarbledBytes) {
  using std::chrono::milliseconds;
  const std::vector<std::uint8_t> ids{1, 2, 3, 4, 5, 6};
  const Clock::time_point start = Clock::now();
  const auto at = [start](double ms) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double, std::milli>(ms));
  };
  for (const bool three_answered : {false, true}) {
    RequestRound round(kPingRound, ids, nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i) round.sent(i, at(ids[i]));
    round.drained(at(2.5));
    const Bytes answer_of_3 = three_answered ? status(3, 0) : Bytes{};
    round.add(answer_of_3 + Bytes{0x13, 0x00} + status(6, 0), at(3));
    round.finish(at(7));
    EXPECT_EQ(round.garbled(), 1u);
    using Ids = std::vector<std::uint8_t>;
    // Window 1 ms: sent from 1.5 ms on, by 3 ms.
    const Ids narrow = three_answered ? Ids{2} : Ids{2, 3};
    const Ids wide = three_answered ? Ids{1, 2} : Ids{1, 2, 3};
    EXPECT_EQ(round.suspects(milliseconds(1), Echo::kNone), narrow);
    EXPECT_EQ(round.suspects(milliseconds(3), Echo::kNone), wide);
  }
  RequestRound clean(kPingRound, ids, nullptr);
  for (std::size_t i = 0; i < ids.size(); ++i) clean.sent(i, at(ids[i]));
  clean.add(status(6, 0), at(3));
  clean.finish(at(7));
  EXPECT_TRUE(clean.suspects(milliseconds(10), Echo::kNone).empty());
}

// A request that left late meets the answer before it on the wire: the answer may come whole,
// the request lost, and nothing garbled tells. A request that went out before the answer to
// the one before it came is suspect; one that went out after it is not.
TEST(RequestRound, ARequestSentBeforeTheAnswerBeforeItCameIsSuspect) {
  using std::chrono::milliseconds;
  const std::vector<std::uint8_t> ids{1, 2, 3, 4};
  const Clock::time_point start = Clock::now();
  const auto at = [start](double ms) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double, std::milli>(ms));
  };
  RequestRound round(kPingRound, ids, nullptr);
  for (std::size_t i = 0; i < ids.size(); ++i) round.sent(i, at(ids[i]));
  round.add(status(1, 0), at(2.5));  // after the request to 2
  round.add(status(3, 0), at(3.5));  // before the request to 4
  round.finish(at(7));
  EXPECT_EQ(round.garbled(), 0u);
  EXPECT_EQ(round.suspects(milliseconds(1), Echo::kNone), (std::vector<std::uint8_t>{2}));
}
