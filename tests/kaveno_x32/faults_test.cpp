// How the servo library fares when the bus misbehaves: the word each fault gives, and
// never a wrong value.
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "servo_bus_fixture.h"
#include "timing.h"

namespace {

using namespace std::chrono_literals;

// Time-out of a READ of one word on the tests' handles.
const auto kReadWordTimeOut = kaveno::transaction::response_time(
    8, 8, kBaud, 0us, std::chrono::milliseconds(kPatienceMs));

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
        FaultCase{"AnswerTooLate",
                  [](vsb::VirtualServoBus &b) { b.set_answer_delay(kReadWordTimeOut + 5ms); },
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

// An entry point that leaves an error word, called with the handle given.
struct Call {
  std::string name;
  std::function<int32_t(KV_HANDLE, uint16_t *)> run;
};

void PrintTo(const Call &c, std::ostream *out) { *out << c.name; }

const std::array<uint8_t, 17> kSyncBlock{30, 2, 1, 0, 4, 2, 0, 4, 3, 0, 4, 4, 0, 4, 5, 0, 4};
const std::array<uint8_t, 4> kSyncRead{36, 2, 1, 2};

// Every such entry point, with valid arguments.
std::vector<Call> calls_with_handle() {
  static uint8_t byte;
  static uint16_t word;
  static uint8_t firmware;
  static std::array<uint8_t, 8> data;
  static uint32_t count;
  return {
      {"TxPacket", [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 1, 1, nullptr, 0, e); }},
      {"RxPacket", [](KV_HANDLE d, uint16_t *e) { return KV_RxPacket(d, data.data(), 8, &count, e); }},
      {"ReadByteData", [](KV_HANDLE d, uint16_t *e) { return KV_ReadByteData(d, 1, 25, &byte, e); }},
      {"WriteByteData", [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 1, 25, 1, e); }},
      {"ReadWordData", [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 1, 36, &word, e); }},
      {"WriteWordData", [](KV_HANDLE d, uint16_t *e) { return KV_WriteWordData(d, 1, 30, 9, e); }},
      {"ReadBlockData",
       [](KV_HANDLE d, uint16_t *e) { return KV_ReadBlockData(d, 1, 30, data.data(), 4, e); }},
      {"WriteBlockData",
       [](KV_HANDLE d, uint16_t *e) { return KV_WriteBlockData(d, 1, 30, data.data(), 2, e); }},
      {"Ping", [](KV_HANDLE d, uint16_t *e) { return KV_Ping(d, 1, e); }},
      {"Ping2", [](KV_HANDLE d, uint16_t *e) { return KV_Ping2(d, 1, &word, &firmware, e); }},
      {"ReadSyncData",
       [](KV_HANDLE d, uint16_t *e) {
         return KV_ReadSyncData(d, kSyncRead.data(), 4, data.data(), 4, e);
       }},
      {"WriteSyncData",
       [](KV_HANDLE d, uint16_t *e) { return KV_WriteSyncData(d, kSyncBlock.data(), 17, e); }},
      {"BroadcastWrite",
       [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 254, 24, 0, e); }},
      {"Reset", [](KV_HANDLE d, uint16_t *e) { return KV_Reset(d, 1, e); }},
  };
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

TEST(NullHandle, EveryCallRefusesIt) {
  expect_every_call_fails(nullptr, KV_ERR_ARGUMENT);
  KV_SetTimeOutOffset(nullptr, 1);
  KV_ClosePort(nullptr);
  // A null error word is allowed everywhere.
  for (const Call &call : calls_with_handle()) EXPECT_EQ(call.run(nullptr, nullptr), 0) << call.name;
}


class BadArguments : public ServoBusTest, public testing::WithParamInterface<Call> {};

TEST_P(BadArguments, AreRefusedAndNothingIsSent) {
  uint16_t err = 0;
  EXPECT_EQ(GetParam().run(dev, &err), 0);
  EXPECT_EQ(err, KV_ERR_ARGUMENT);
  expect_ping();
  const auto received = bus.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].instruction, 0x01);
}

std::array<uint8_t, 256> buffer{};
uint16_t word_out;
uint8_t byte_out;
uint32_t count_out;

template <std::size_t N>
Call sync_write(std::string name, std::array<uint8_t, N> block) {
  return {std::move(name), [block](KV_HANDLE d, uint16_t *e) {
            return KV_WriteSyncData(d, block.data(), static_cast<uint32_t>(N), e);
          }};
}

template <std::size_t N>
Call sync_read(std::string name, std::array<uint8_t, N> request, uint32_t data_length) {
  return {std::move(name), [request, data_length](KV_HANDLE d, uint16_t *e) {
            return KV_ReadSyncData(d, request.data(), static_cast<uint32_t>(N), buffer.data(),
                                   data_length, e);
          }};
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadArguments,
    testing::Values(
        Call{"ReadNullValue",
                [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 1, 36, nullptr, e); }},
        Call{"ReadByteNullValue",
                [](KV_HANDLE d, uint16_t *e) { return KV_ReadByteData(d, 1, 36, nullptr, e); }},
        Call{"ReadBroadcast",
                [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 254, 36, &word_out, e); }},
        Call{"ReadId255",
                [](KV_HANDLE d, uint16_t *e) { return KV_ReadByteData(d, 255, 36, &byte_out, e); }},
        Call{"WriteId255",
                [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 255, 24, 0, e); }},
        Call{"Register256",
                [](KV_HANDLE d, uint16_t *e) { return KV_WriteByteData(d, 1, 256, 0, e); }},
        Call{"WordPastTheLastRegister",
                [](KV_HANDLE d, uint16_t *e) { return KV_ReadWordData(d, 1, 255, &word_out, e); }},
        Call{"BlockPastTheLastRegister",
                [](KV_HANDLE d, uint16_t *e) {
                  return KV_WriteBlockData(d, 1, 250, buffer.data(), 7, e);
                }},
        Call{"EmptyBlockRead",
                [](KV_HANDLE d, uint16_t *e) { return KV_ReadBlockData(d, 1, 0, buffer.data(), 0, e); }},
        Call{"BlockReadLargerThanAPacket",
                [](KV_HANDLE d, uint16_t *e) {
                  return KV_ReadBlockData(d, 1, 0, buffer.data(), 254, e);
                }},
        Call{"BlockWriteLargerThanAPacket",
                [](KV_HANDLE d, uint16_t *e) {
                  return KV_WriteBlockData(d, 1, 0, buffer.data(), 253, e);
                }},
        Call{"BlockNullData",
                [](KV_HANDLE d, uint16_t *e) { return KV_WriteBlockData(d, 1, 30, nullptr, 2, e); }},
        Call{"PingBroadcast", [](KV_HANDLE d, uint16_t *e) { return KV_Ping(d, 254, e); }},
        Call{"Ping2NullModel",
                [](KV_HANDLE d, uint16_t *e) { return KV_Ping2(d, 1, nullptr, &byte_out, e); }},
        Call{"Ping2NullFirmware",
                [](KV_HANDLE d, uint16_t *e) { return KV_Ping2(d, 1, &word_out, nullptr, e); }},
        Call{"ResetId255", [](KV_HANDLE d, uint16_t *e) { return KV_Reset(d, 255, e); }},
        Call{"TxNullParams",
                [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 1, 3, nullptr, 2, e); }},
        Call{"TxTooManyParams",
                [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 1, 3, buffer.data(), 254, e); }},
        Call{"TxId255",
                [](KV_HANDLE d, uint16_t *e) { return KV_TxPacket(d, 255, 1, nullptr, 0, e); }},
        Call{"RxNullCount",
                [](KV_HANDLE d, uint16_t *e) { return KV_RxPacket(d, buffer.data(), 8, nullptr, e); }},
        Call{"RxNullParams",
                [](KV_HANDLE d, uint16_t *e) { return KV_RxPacket(d, nullptr, 8, &count_out, e); }},
        Call{"SyncNullBlock",
                [](KV_HANDLE d, uint16_t *e) { return KV_WriteSyncData(d, nullptr, 17, e); }},
        sync_write("SyncOneByteShort", std::array<uint8_t, 16>{30, 2, 1, 0, 4, 2, 0, 4, 3, 0, 4, 4, 0, 4, 5, 0}),
        sync_write("SyncNoServo", std::array<uint8_t, 2>{30, 2}),
        sync_write("SyncHeaderOnly", std::array<uint8_t, 1>{30}),
        sync_write("SyncZeroBytesPerServo", std::array<uint8_t, 4>{30, 0, 1, 2}),
        sync_write("SyncBroadcastIdInside", std::array<uint8_t, 5>{30, 2, 254, 0, 4}),
        sync_write("SyncPastTheLastRegister", std::array<uint8_t, 5>{255, 2, 1, 0, 4}),
        sync_read("SyncReadWrongDataLength", std::array<uint8_t, 4>{36, 2, 1, 2}, 3),
        sync_read("SyncReadNoServo", std::array<uint8_t, 2>{36, 2}, 0),
        sync_read("SyncReadZeroBytes", std::array<uint8_t, 3>{36, 0, 1}, 0),
        sync_read("SyncReadBroadcastId", std::array<uint8_t, 3>{36, 2, 254}, 2),
        Call{"SyncReadNullData",
                [](KV_HANDLE d, uint16_t *e) {
                  return KV_ReadSyncData(d, kSyncRead.data(), 4, nullptr, 4, e);
                }}),
    [](const testing::TestParamInfo<Call> &test) { return test.param.name; });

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
