// Fault injection, the record of received packets, test pokes and the hang-up.
#include <gtest/gtest.h>

#include "raw_client.h"
#include "virtual_servo_bus.h"

namespace vsb::testing {
namespace {

class Faults : public ::testing::Test {
 protected:
  // The order matters: the client opens the bus's device, so the bus is built first, and destroyed
  // only after the client has closed it.
  VirtualServoBus bus;
  RawClient client{bus.device_path()};
};

TEST_F(Faults, SilentServoCarriesOutButNeverAnswers) {
  bus.set_silent(2, true);
  // With 0 bytes due, only the marker's answer from servo 1 may arrive; anything from servo 2
  // would come ahead of it and be returned.
  EXPECT_EQ(client.answer_to(
                encoded(2, KV_INSTRUCTION_PING) + encoded(2, KV_INSTRUCTION_WRITE, {25, 1}), 0),
            Bytes{});
  EXPECT_EQ(bus.byte_at(2, 25), 1);
  EXPECT_EQ(client.answer_to(encoded(3, KV_INSTRUCTION_PING), 6), encoded(3, 0));
  bus.set_silent(2, false);
  EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_PING), 6), encoded(2, 0));
}

TEST_F(Faults, CorruptChecksumOnlyForThatServo) {
  bus.set_corrupt_checksum(2, true);
  client.send(encoded(2, KV_INSTRUCTION_PING) + encoded(3, KV_INSTRUCTION_PING));
  // The right checksum is the inverted sum of id, length and code: 2 + 2 + 0 = 4, inverted 0xFB.
  // The corrupt one is that value with every bit flipped, 0x04.
  EXPECT_EQ(client.receive(12), (Bytes{0xFF, 0xFF, 0x02, 0x02, 0x00, 0x04}) + encoded(3, 0));
  bus.set_corrupt_checksum(2, false);
  EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_PING), 6), encoded(2, 0));
}

TEST_F(Faults, NoiseGoesBeforeEveryAnswer) {
  const Bytes noise{0x00, 0xFF, 0x55};
  // Includes 0xFF, the byte that packet headers are made of, so the noise could pass for the start
  // of one.
  bus.set_noise(noise);
  client.send(encoded(2, KV_INSTRUCTION_PING) + encoded(3, KV_INSTRUCTION_READ, {25, 1}));
  const Bytes expected = noise + encoded(2, 0) + noise + encoded(3, 0, {0});
  EXPECT_EQ(client.receive(expected.size()), expected);
}

TEST_F(Faults, EchoRepeatsEveryRequestFirst) {
  bus.set_echo(true);
  const Bytes broadcast = encoded(254, KV_INSTRUCTION_WRITE, {25, 1});
  const Bytes read = encoded(2, KV_INSTRUCTION_READ, {25, 1});
  client.send(broadcast);
  client.send(read);
  // The broadcast adds its echo but no answer. The read then returns 1, which shows that servo 2
  // carried the broadcast out.
  const Bytes expected = broadcast + read + encoded(2, 0, {1});
  EXPECT_EQ(client.receive(expected.size()), expected);
}

TEST_F(Faults, DelayedAnswersComeLateAndInOrder) {
  const auto delay = std::chrono::milliseconds(150);
  bus.set_answer_delay(delay);
  const auto sent = std::chrono::steady_clock::now();
  client.send(encoded(2, KV_INSTRUCTION_PING) + encoded(3, KV_INSTRUCTION_PING));
  EXPECT_EQ(client.receive(12), encoded(2, 0) + encoded(3, 0));
  // Only the lower bound is checked, as a busy machine may deliver the answers later still.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, delay);
  bus.set_answer_delay(std::chrono::microseconds(0));
  EXPECT_EQ(client.answer_to(encoded(4, KV_INSTRUCTION_PING), 6), encoded(4, 0));
}

TEST_F(Faults, HangUpReachesTheClient) {
  // An empty request sends the marker alone. Its answer shows that the bus is serving this client
  // before the hang-up, and leaves no input to wake the poll in sees_hang_up.
  ASSERT_EQ(client.answer_to({}, 0), Bytes{});
  bus.hang_up();
  EXPECT_TRUE(client.sees_hang_up());
}

// The fixture's client stays open throughout and must still get answers after three others have
// opened and closed the same device.
TEST_F(Faults, ClientsComingAndGoingDoNotHangTheBusUp) {
  for (int round = 0; round < 3; ++round) {
    RawClient another(bus.device_path());
    EXPECT_EQ(another.answer_to(encoded(5, KV_INSTRUCTION_PING), 6), encoded(5, 0));
  }
  EXPECT_EQ(client.answer_to(encoded(5, KV_INSTRUCTION_PING), 6), encoded(5, 0));
}

// No servo has id 9, so that read goes unanswered but is still recorded. The second packet's
// checksum should be 0xFB (1 + 2 + 1 = 4, inverted); with 0x00 servo 1 answers with a checksum
// error, the only 6 bytes due.
TEST_F(Faults, ReceivedRecordsEveryWellFormedPacket) {
  EXPECT_EQ(
      client.answer_to(
          encoded(9, KV_INSTRUCTION_READ, {36, 2}) + Bytes{0xFF, 0xFF, 0x01, 0x02, 0x01, 0x00}, 6),
      encoded(1, KV_STATUS_CHECKSUM));
  const auto received = bus.received();
  ASSERT_EQ(received.size(), 2u);  // the packet to id 9 and the marker; not the corrupt one
  EXPECT_EQ(received[0].id, 9);
  EXPECT_EQ(received[0].instruction, KV_INSTRUCTION_READ);
  EXPECT_EQ(received[0].params, (Bytes{36, 2}));
  EXPECT_EQ(received[1].id, 1);
  EXPECT_LE(received[0].time_us, received[1].time_us);
  bus.clear_received();
  EXPECT_TRUE(bus.received().empty());
}

// A broadcast gets no answer: its writer learns that the bus took it only by asking.
TEST_F(Faults, WaitUntilTakenCoversEveryByteWrittenBefore) {
  // The value alternates from 1, so a byte left over from the round before would show. The record
  // is not cleared, so its size must equal the round number.
  for (std::size_t round = 1; round <= 200; ++round) {
    const auto led = static_cast<std::uint8_t>(round % 2);
    ASSERT_TRUE(client.send(encoded(254, KV_INSTRUCTION_WRITE, {25, led})));
    bus.wait_until_taken();
    ASSERT_EQ(bus.received().size(), round);
    ASSERT_EQ(bus.byte_at(5, 25), led);
  }
  bus.hang_up();
  bus.wait_until_taken();  // nothing to wait for once the bus no longer serves
}

TEST_F(Faults, PokesBypassTheRulesAndShowOnTheWire) {
  bus.poke_word(3, 36, 123);
  bus.poke_byte(3, 43, 70);
  EXPECT_EQ(bus.word_at(3, 36), 123);
  EXPECT_EQ(client.answer_to(encoded(3, KV_INSTRUCTION_READ, {36, 2}), 8), encoded(3, 0, {123, 0}));
  EXPECT_EQ(client.answer_to(encoded(3, KV_INSTRUCTION_READ, {43, 1}), 7), encoded(3, 0, {70}));
  EXPECT_EQ(bus.byte_at(3, 24), 0);  // a poked position is no goal
  // The default ids are 1 to 5: a poke to an id that no servo has changes nothing, and reading it
  // gives 0.
  bus.poke_byte(9, 25, 1);
  EXPECT_EQ(bus.byte_at(9, 25), 0);
  // The new id holds at once: the ping to 4 gets no answer and only 20 replies. Register access
  // follows it too, so the servo's position is now found under 20.
  bus.poke_byte(4, 3, 20);  // a new id
  EXPECT_EQ(client.answer_to(encoded(4, KV_INSTRUCTION_PING) + encoded(20, KV_INSTRUCTION_PING), 6),
            encoded(20, 0));
  EXPECT_EQ(bus.word_at(20, 36), 2500);
}

// As the supply switched off and on: the EEPROM kept, the RAM (the lock with it) at its
// defaults, the servo where it stands.
TEST_F(Faults, PowerCycleUnlocksAndKeepsTheEeprom) {
  // The lock, register 47, is set last, after the write to EEPROM register 5.
  for (const Bytes &request :
       {encoded(2, KV_INSTRUCTION_WRITE, {5, 10}), encoded(2, KV_INSTRUCTION_WRITE, {24, 1}),
        encoded(2, KV_INSTRUCTION_WRITE, {25, 1}), encoded(2, KV_INSTRUCTION_WRITE, {47, 1})}) {
    ASSERT_EQ(client.answer_to(request, 6), encoded(2, 0));
  }
  bus.power_cycle(2);
  EXPECT_EQ(bus.byte_at(2, 47), 0);
  EXPECT_EQ(bus.byte_at(2, 5), 10);
  EXPECT_EQ(bus.byte_at(2, 25), 0);
  EXPECT_EQ(bus.byte_at(2, 24), 0);
  // Compared with each other and not with a number, so the test does not depend on where the servo
  // stands.
  EXPECT_EQ(bus.word_at(2, 30), bus.word_at(2, 36));
  // Writing register 5 again shows that the lock no longer stands in the way.
  EXPECT_EQ(client.answer_to(encoded(2, KV_INSTRUCTION_WRITE, {5, 20}), 6), encoded(2, 0));
  bus.poke_byte(3, 47, 1);
  bus.poke_byte(4, 47, 1);
  bus.power_cycle();  // every servo
  // Bytes cannot be negative, so a sum of 0 means that both locks are off.
  EXPECT_EQ(bus.byte_at(3, 47) + bus.byte_at(4, 47), 0);
}

}  // namespace
}  // namespace vsb::testing
