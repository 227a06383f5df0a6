// How the servo library fares when the bus misbehaves: the word each fault gives, and
// never a wrong value.
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "entry_point_calls.h"
#include "servo_bus_fixture.h"
#include "time_outs.h"

namespace {

using namespace std::chrono_literals;

// The least time-out of a READ of one word on the tests' handles: 8 bytes each way.
const auto kReadWordTimeOut = kaveno::transaction::wire_time(16, kBaud) +
                              kaveno::transaction::kMaxReturnDelay +
                              kaveno::transaction::kResponseMargin +
                              std::chrono::milliseconds(kPatienceMs);

struct FaultCase {
  std::string name;
  std::function<void(vsb::VirtualServoBus &)> inject;
  bool ok;
  uint16_t word;
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class Faults : public ServoBusTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ReadGivesTheRightWordAndNeverAWrongValue) {
  const FaultCase &c = GetParam();
  bus.poke_word(1, reg::kPresentPosition, 0x0321);
  c.inject(bus);
  uint16_t value = 0xBEEF;
  uint16_t err = 0xFFFF;
  EXPECT_EQ(KV_ReadWordData(dev, 1, reg::kPresentPosition, &value, &err) != 0, c.ok);
  EXPECT_EQ(err, c.word);
  EXPECT_EQ(value, c.ok ? 0x0321 : 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    testing::Values(
        FaultCase{"Silent", [](vsb::VirtualServoBus &b) { b.set_silent(1, true); }, false,
                  KV_ERR_TIMEOUT},
        FaultCase{"OtherServoSilent", [](vsb::VirtualServoBus &b) { b.set_silent(2, true); }, true,
                  0},
        FaultCase{"CorruptChecksum",
                  [](vsb::VirtualServoBus &b) { b.set_corrupt_checksum(1, true); }, false,
                  KV_ERR_CORRUPT},
        FaultCase{"Noise", [](vsb::VirtualServoBus &b) { b.set_noise({0x00, 0x55, 0xFE, 0xFF}); },
                  true, 0},
        // Noise that starts like a packet of servo 1 claiming 200 bytes.
        FaultCase{"NoiseLikeAHeader",
                  [](vsb::VirtualServoBus &b) { b.set_noise({0xFF, 0xFF, 0x01, 0xC8}); }, true, 0},
        FaultCase{"NoiseLikeAStatusOfAnotherServo",
                  [](vsb::VirtualServoBus &b) {
                    b.set_noise({0xFF, 0xFF, 0x02, 0x04, 0x00, 0x11, 0x22, 0xC6});
                  },
                  true, 0},
        FaultCase{"Echo", [](vsb::VirtualServoBus &b) { b.set_echo(true); }, true, 0},
        FaultCase{"EchoAndNoise",
                  [](vsb::VirtualServoBus &b) {
                    b.set_echo(true);
                    b.set_noise({0x13, 0xFF});
                  },
                  true, 0},
        FaultCase{"EchoOfASilentServo",
                  [](vsb::VirtualServoBus &b) {
                    b.set_echo(true);
                    b.set_silent(1, true);
                  },
                  false, KV_ERR_TIMEOUT},
        // Well past the time-out: a reader held up on a loaded machine would find an answer
        // that came just after it, and may take it (it is the right one).
        FaultCase{"AnswerTooLate",
                  [](vsb::VirtualServoBus &b) { b.set_answer_delay(kReadWordTimeOut + 250ms); },
                  false, KV_ERR_TIMEOUT},
        FaultCase{"AnswerLateButInTime",
                  [](vsb::VirtualServoBus &b) { b.set_answer_delay(kReadWordTimeOut / 4); }, true,
                  0}),
    [](const testing::TestParamInfo<FaultCase> &test) { return test.param.name; });

using LateAnswers = ServoBusTest;

TEST_F(LateAnswers, ALateAnswerIsNeverTakenForTheNextRequest) {
  // Every answer comes just after its request has been given up on. (A reader that was
  // itself held up past its deadline may still find its own answer waiting.)
  bus.set_answer_delay(kReadWordTimeOut + 1ms);
  bus.poke_word(1, reg::kPresentPosition, 111);
  uint16_t value = 0;
  uint16_t err = 0;
  if (!KV_ReadWordData(dev, 1, reg::kPresentPosition, &value, &err)) {
    EXPECT_EQ(err, KV_ERR_TIMEOUT);
  } else {
    EXPECT_EQ(value, 111);
  }

  bus.poke_word(1, reg::kPresentPosition, 222);
  const bool second = KV_ReadWordData(dev, 1, reg::kPresentPosition, &value, &err);
  EXPECT_FALSE(second && value != 222) << "the first request's answer was taken";

  bus.set_answer_delay(0us);
  bus.poke_word(1, reg::kPresentPosition, 333);
  ASSERT_TRUE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &value, &err));
  EXPECT_EQ(value, 333);
  EXPECT_EQ(err, 0);
}

void expect_every_call_fails(KV_HANDLE dev, uint16_t word) {
  for (const Call &call : calls_with_handle()) {
    uint16_t err = 0;
    EXPECT_EQ(call.run(dev, &err), 0) << call.name;
    EXPECT_EQ(err, word) << call.name;
  }
  EXPECT_EQ(KV_SetBaudrate(dev, kBaud), 0);
  EXPECT_EQ(KV_Active(dev), 0);
}

using HangUp = ServoBusTest;

TEST_F(HangUp, TakesTheLinkDownForGood) {
  ASSERT_NE(KV_Active(dev), 0);
  bus.hang_up();
  EXPECT_EQ(KV_Active(dev), 0);
  expect_every_call_fails(dev, KV_ERR_LINK_DOWN);
}

TEST_F(HangUp, DuringATransactionEndsIt) {
  bus.set_silent(1, true);
  std::thread hang([this] {
    // Once the request is on the bus, the servo's silence leaves the reader waiting.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (bus.received().empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    bus.hang_up();
  });
  KV_SetTimeOutOffset(dev, 10'000);
  uint16_t value = 0;
  uint16_t err = 0;
  EXPECT_FALSE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &value, &err));
  hang.join();
  EXPECT_EQ(err, KV_ERR_LINK_DOWN);
  EXPECT_EQ(KV_Active(dev), 0);
}

TEST_F(ServoBusTest, ThreadsSharingAHandleGetTheirOwnAnswers) {
  std::vector<std::thread> threads;
  std::array<int, 5> wrong{};
  for (uint8_t id = 1; id <= 5; ++id) {
    threads.emplace_back([this, id, &wrong] {
      for (int i = 0; i < 100; ++i) {
        uint16_t position = 0;
        if (!KV_ReadWordData(dev, id, reg::kPresentPosition, &position, nullptr) ||
            position != 1000 + 500 * (id - 1)) {
          ++wrong[id - 1];
        }
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(wrong, (std::array<int, 5>{}));
}

}  // namespace
