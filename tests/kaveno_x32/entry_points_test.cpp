// Every entry point of the servo library against the virtual servo bus.
#include <array>
#include <chrono>
#include <vector>

#include "servo_bus_fixture.h"

namespace {

using namespace std::chrono_literals;

using EntryPoints = ServoBusTest;

// Each test drives the library through the fixture's open handle and compares the outcome with the
// virtual bus, whose registers can be read and set without going through the library. Where
// success is expected, the error word mostly starts at 0xFFFF, so a zero proves the call wrote it.
// Output variables given marker values show that a failed call leaves them alone. Servos 1 to 5
// are present, and higher ids stand for absent ones.
TEST_F(EntryPoints, ActiveExactlyWhileOpen) {
  EXPECT_NE(KV_Active(dev), 0);
  EXPECT_EQ(KV_Active(nullptr), 0);
}

TEST_F(EntryPoints, ReadWordDataReadsEachServo) {
  for (uint8_t id = 1; id <= 5; ++id) {
    uint16_t position = 0;
    uint16_t err = 0xFFFF;
    ASSERT_TRUE(KV_ReadWordData(dev, id, reg::kPresentPosition, &position, &err));
    EXPECT_EQ(err, 0);
    // Each servo has a position of its own, 1000 for servo 1 up to 3000 for servo 5, so an answer
    // from the wrong servo would show.
    EXPECT_EQ(position, 1000 + 500 * (id - 1));
  }
}

TEST_F(EntryPoints, WriteWordDataSetsTheGoalAndTorque) {
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_WriteWordData(dev, 2, reg::kGoalPosition, 0x0ABC, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bus.word_at(2, reg::kGoalPosition), 0x0ABC);
  // The test never writes this register itself: writing the goal is what must leave the torque on.
  EXPECT_EQ(bus.byte_at(2, reg::kTorqueEnable), 1);
}

TEST_F(EntryPoints, ByteReadAndWrite) {
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_WriteByteData(dev, 3, reg::kLed, 1, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bus.byte_at(3, reg::kLed), 1);
  uint8_t led = 0;
  ASSERT_TRUE(KV_ReadByteData(dev, 3, reg::kLed, &led, &err));
  EXPECT_EQ(led, 1);
  EXPECT_EQ(err, 0);
}

TEST_F(EntryPoints, BlockReadAndWrite) {
  // Two neighbouring words, low byte first: 0x34, 0x02 is the goal 0x0234 and 0x64, 0x00 is the
  // speed 100.
  const std::array<uint8_t, 4> goal_and_speed{0x34, 0x02, 0x64, 0x00};
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_WriteBlockData(dev, 4, reg::kGoalPosition, goal_and_speed.data(), 4, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bus.word_at(4, reg::kGoalPosition), 0x0234);
  EXPECT_EQ(bus.word_at(4, reg::kMovingSpeed), 100);

  std::array<uint8_t, 4> read{};
  ASSERT_TRUE(KV_ReadBlockData(dev, 4, reg::kGoalPosition, read.data(), 4, &err));
  EXPECT_EQ(read, goal_and_speed);
}

TEST_F(EntryPoints, PingTellsPresentFromAbsent) {
  uint16_t err = 0xFFFF;
  EXPECT_TRUE(KV_Ping(dev, 5, &err));
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(KV_Ping(dev, 6, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
}

TEST_F(EntryPoints, Ping2ReadsModelAndFirmware) {
  uint16_t model = 0;
  uint8_t firmware = 0;
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_Ping2(dev, 1, &model, &firmware, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(model, bus.word_at(1, 0));
  EXPECT_EQ(firmware, bus.byte_at(1, 2));
  EXPECT_NE(model, 0);

  model = 7;
  EXPECT_FALSE(KV_Ping2(dev, 9, &model, &firmware, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
  EXPECT_EQ(model, 7);
}

TEST_F(EntryPoints, ReadSyncDataReadsServoByServo) {
  // Register, bytes per servo, then the ids. They are out of order on purpose of the check: the
  // data must follow the request and not the numbering.
  const std::array<uint8_t, 5> request{reg::kPresentPosition, 2, 5, 1, 3};
  std::array<uint8_t, 6> data{};
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_ReadSyncData(dev, request.data(), 5, data.data(), 6, &err));
  EXPECT_EQ(err, 0);
  // 3000, 1000, 2000, little endian.
  EXPECT_EQ(data, (std::array<uint8_t, 6>{0xB8, 0x0B, 0xE8, 0x03, 0xD0, 0x07}));

  // Servo 1 is present and servo 8 is not. The one missing answer fails the whole call, and not
  // even servo 1's value reaches the buffer.
  const std::array<uint8_t, 4> with_absent{reg::kPresentPosition, 2, 1, 8};
  std::array<uint8_t, 4> untouched{9, 9, 9, 9};
  EXPECT_FALSE(KV_ReadSyncData(dev, with_absent.data(), 4, untouched.data(), 4, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
  EXPECT_EQ(untouched, (std::array<uint8_t, 4>{9, 9, 9, 9}));
}

TEST_F(EntryPoints, WriteSyncDataGivesEveryServoItsGoal) {
  // The panel's block: register 30, two bytes, five servos.
  std::array<uint8_t, 17> block{reg::kGoalPosition, 2};
  for (uint8_t k = 1; k <= 5; ++k) {
    const uint16_t goal = static_cast<uint16_t>(100 * k);
    // Each servo takes three bytes after the two of the header: id, low byte, high byte. For k = 3
    // the goal is 300 = 0x012C, so bytes 8 to 10 become 3, 0x2C, 0x01. Five servos end at byte 16,
    // which fills the 17.
    block[2 + 3 * (k - 1)] = k;
    block[3 + 3 * (k - 1)] = static_cast<uint8_t>(goal);
    block[4 + 3 * (k - 1)] = static_cast<uint8_t>(goal >> 8);
  }
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_WriteSyncData(dev, block.data(), 17, &err));
  EXPECT_EQ(err, 0);
  // A sync write is not answered, so its return does not show that the servos have acted. The ping
  // comes behind it on the same line, and the goals are read only after that.
  expect_ping();
  for (uint8_t k = 1; k <= 5; ++k) EXPECT_EQ(bus.word_at(k, reg::kGoalPosition), 100 * k);

  // The ping was sent later, so the sync write is the first packet in the record.
  const auto sync = bus.received().front();
  EXPECT_EQ(sync.id, KV_BROADCAST_ID);
  EXPECT_EQ(sync.instruction, KV_INSTRUCTION_SYNC_WRITE);
  EXPECT_EQ(sync.params, std::vector<uint8_t>(block.begin(), block.end()));
}

TEST_F(EntryPoints, BroadcastWriteWaitsForNoAnswer) {
  // Torque is switched on first, so the zeros found at the end must come from the broadcast.
  for (uint8_t k = 1; k <= 5; ++k) bus.poke_byte(k, reg::kTorqueEnable, 1);
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_WriteByteData(dev, KV_BROADCAST_ID, reg::kTorqueEnable, 0, &err));
  EXPECT_EQ(err, 0);
  expect_ping();
  for (uint8_t k = 1; k <= 5; ++k) EXPECT_EQ(bus.byte_at(k, reg::kTorqueEnable), 0);
}

TEST_F(EntryPoints, ResetRestoresTheFactorySettings) {
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_WriteByteData(dev, 3, reg::kReturnDelay, 10, &err));
  // Makes sure the register has really left its factory value of 250, or the reset would have
  // nothing to prove.
  ASSERT_EQ(bus.byte_at(3, reg::kReturnDelay), 10);
  ASSERT_TRUE(KV_Reset(dev, 3, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bus.byte_at(3, reg::kReturnDelay), 250);
  EXPECT_EQ(bus.received().back().instruction, KV_INSTRUCTION_FACTORY_RESET);
}

TEST_F(EntryPoints, TxPacketAndRxPacket) {
  const std::array<uint8_t, 2> read_position{reg::kPresentPosition, 2};
  uint16_t err = 0xFFFF;
  ASSERT_TRUE(KV_TxPacket(dev, 2, KV_INSTRUCTION_READ, read_position.data(), 2, &err));
  EXPECT_EQ(err, 0);
  std::array<uint8_t, 4> params{};
  uint32_t count = 0;
  ASSERT_TRUE(KV_RxPacket(dev, params.data(), 4, &count, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(count, 2u);
  // The shift binds tighter than the or, so this joins low and high byte: 0xDC | 0x05 << 8 is
  // 1500.
  EXPECT_EQ(params[0] | params[1] << 8, 1500);

  // A buffer smaller than the answer gets what fits; the count says what came.
  ASSERT_TRUE(KV_TxPacket(dev, 3, KV_INSTRUCTION_READ, read_position.data(), 2, &err));
  std::array<uint8_t, 1> small{};
  ASSERT_TRUE(KV_RxPacket(dev, small.data(), 1, &count, &err));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(small[0], 0xD0);  // 2000 = 0x07D0

  // Both requests have had their answers taken, so nothing is left to receive. The call times out
  // and the marker 77 must stay.
  count = 77;
  EXPECT_FALSE(KV_RxPacket(dev, params.data(), 4, &count, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
  EXPECT_EQ(count, 77u);
}

TEST_F(EntryPoints, ServoErrorsReachTheWord) {
  uint16_t err = 0;
  // A goal beyond the travel: the servo answers with its range error and keeps its goal.
  EXPECT_FALSE(KV_WriteWordData(dev, 1, reg::kGoalPosition, 5000, &err));
  EXPECT_EQ(err, KV_STATUS_RANGE);
  // 1000 is the goal the servo had before the refused write.
  EXPECT_EQ(bus.word_at(1, reg::kGoalPosition), 1000);
  // Registers beyond the control table: refused, no value.
  uint16_t value = 1234;
  EXPECT_FALSE(KV_ReadWordData(dev, 1, 200, &value, &err));
  EXPECT_EQ(err, KV_STATUS_RANGE);
  EXPECT_EQ(value, 1234);
  // An instruction the servo does not know.
  EXPECT_TRUE(KV_TxPacket(dev, 1, 0x55, nullptr, 0, &err));
  uint32_t count = 0;
  // Succeeds although the servo reports an error, because a packet did arrive; the servo's
  // complaint is only in the word. The read above fails on such a status. A null buffer of size 0
  // is accepted here.
  EXPECT_TRUE(KV_RxPacket(dev, nullptr, 0, &count, &err));
  EXPECT_EQ(err, KV_STATUS_INSTRUCTION);
}

TEST_F(EntryPoints, SetBaudrateReachesServosAtTheirRate) {
  bus.poke_byte(1, reg::kBaudRate, 34);  // 57142 baud
  bus.poke_byte(2, reg::kBaudRate, 7);   // 250000, not a classic rate
  uint16_t position = 0;
  uint16_t err = 0;
  // The handle still runs at the old rate, so servo 1 no longer understands it.
  EXPECT_FALSE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &position, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);

  // 57600 is within one percent of the servo's 57142, close enough for the two to talk.
  EXPECT_TRUE(KV_SetBaudrate(dev, 57600));
  EXPECT_TRUE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &position, nullptr));
  EXPECT_EQ(position, 1000);
  // Wine, where the Windows build is tested, takes 250000 but runs the line at 38400
  // (Windows drivers of USB adapters run it at 250000): that part holds on Linux only.
#ifndef _WIN32
  EXPECT_TRUE(KV_SetBaudrate(dev, 250000));
  EXPECT_TRUE(KV_ReadWordData(dev, 2, reg::kPresentPosition, &position, nullptr));
  EXPECT_EQ(position, 1500);
#endif
  // A refused rate must leave the line as it was. The read below proves it with the servo at the
  // last accepted rate: servo 2 at 250000, or servo 1 at 57600 where the 250000 part is left out.
  EXPECT_FALSE(KV_SetBaudrate(dev, 0));
  EXPECT_FALSE(KV_SetBaudrate(nullptr, 57600));
#ifndef _WIN32
  EXPECT_TRUE(KV_ReadWordData(dev, 2, reg::kPresentPosition, &position, nullptr));
#else
  EXPECT_TRUE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &position, nullptr));
#endif
}

TEST_F(EntryPoints, TimeOutOffsetWaitsForSlowAnswers) {
  bus.set_answer_delay(std::chrono::milliseconds(kPatienceMs + 50));
  // The offset exceeds the answer delay by 150 ms, which leaves room for the transfer and a slow
  // machine.
  KV_SetTimeOutOffset(dev, kPatienceMs + 200);
  uint16_t position = 0;
  uint16_t err = 0xFFFF;
  EXPECT_TRUE(KV_ReadWordData(dev, 1, reg::kPresentPosition, &position, &err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(position, 1000);

  // A handle that has learned nothing of this bus yet gives up much sooner.
  KV_ClosePort(dev);
  // The bus still delays its answers, but the larger offset belonged to the closed handle, so this
  // read runs out of time.
  dev = KV_OpenPort(bus.device_path().c_str(), kBaud);
  EXPECT_FALSE(KV_ReadWordData(dev, 2, reg::kPresentPosition, &position, &err));
  EXPECT_EQ(err, KV_ERR_TIMEOUT);
  KV_SetTimeOutOffset(nullptr, 5);  // ignored
}

}  // namespace
