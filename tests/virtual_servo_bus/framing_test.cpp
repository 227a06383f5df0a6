// How the bus cuts the byte stream into packets: partial and concatenated writes, noise,
// impossible headers and an unfinished packet left behind.
#include <gtest/gtest.h>

#include <thread>

#include "raw_client.h"
#include "virtual_servo_bus.h"

namespace vsb::testing {
namespace {

class Framing : public ::testing::Test {
 protected:
  VirtualServoBus bus;
  RawClient client{bus.device_path()};
};

const Bytes kReadPosition2 = encoded(2, KV_INSTRUCTION_READ, {36, 2});
const Bytes kPosition2 = encoded(2, 0, {0xDC, 0x05});

TEST_F(Framing, ConcatenatedPacketsAreAnsweredInOrder) {
  const Bytes answers = encoded(3, 0) + kPosition2 + encoded(4, 0);
  EXPECT_EQ(client.answer_to(
                encoded(3, KV_INSTRUCTION_PING) + kReadPosition2 + encoded(4, KV_INSTRUCTION_PING),
                answers.size()),
            answers);
}

TEST_F(Framing, PacketSentByteByByteIsAnsweredOnce) {
  for (std::uint8_t byte : kReadPosition2) {
    client.send(Bytes{byte});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // separate reads on the bus
  }
  EXPECT_EQ(client.answer_to({}, kPosition2.size()), kPosition2);
}

TEST_F(Framing, NoiseBeforeAPacketIsSkipped) {
  EXPECT_EQ(
      client.answer_to(Bytes{0x00, 0x13, 0xFF, 0x7E, 0xFF} + kReadPosition2, kPosition2.size()),
      kPosition2);
}

TEST_F(Framing, ImpossibleLengthResynchronisesOnTheNextHeader) {
  EXPECT_EQ(client.answer_to(Bytes{0xFF, 0xFF, 0x02, 0x01} + kReadPosition2, kPosition2.size()),
            kPosition2);
}

TEST_F(Framing, PacketsToAbsentIdsDoNotDisturbTheRest) {
  EXPECT_EQ(client.answer_to(encoded(77, KV_INSTRUCTION_READ, {36, 2}) + kReadPosition2,
                             kPosition2.size()),
            kPosition2);
}

TEST_F(Framing, UnfinishedPacketIsDroppedOnceStale) {
  client.send(Bytes{0xFF, 0xFF, 0x02, 0x10, 0x03});  // promises 16 more bytes, never sent
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // longer than the bus keeps it
  EXPECT_EQ(client.answer_to(kReadPosition2, kPosition2.size()), kPosition2);
}

}  // namespace
}  // namespace vsb::testing
