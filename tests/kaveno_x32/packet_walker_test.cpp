// The walk over received bytes that the answer finder and the late-answer tracker share: each
// packet reported once, whether the bytes come at once or one by one, noise and incomplete
// headers looked past, the data of an awaited packet never looked into.
#include "packet_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet_bytes.h"

namespace {

using kaveno::transaction::PacketWalker;

// Records the ids of the packets reported; awaits the packets of one id.
struct Recorder {
  explicit Recorder(std::optional<std::uint8_t> awaited = {}) : awaited_id(awaited) {}

  std::optional<std::uint8_t> awaited_id;
  std::vector<std::uint8_t> ids;
  std::vector<bool> settled;
  int corrupt_count = 0;
  std::size_t noise_bytes = 0;

  bool awaits(const kaveno::protocol::PartialPacket &partial) const {
    return awaited_id && partial.id == awaited_id;
  }
  bool packet(const kaveno::protocol::Packet &packet, bool is_settled) {
    ids.push_back(packet.id);
    settled.push_back(is_settled);
    return false;
  }
  void corrupt() { ++corrupt_count; }
  void noise(std::size_t bytes) { noise_bytes += bytes; }
};

Bytes corrupted(Bytes bytes) {
  bytes.back() ^= 0xFF;
  return bytes;
}

const Bytes kFirst = encoded(1, 0, {0x10, 0x02});
const Bytes kSecond = encoded(2, 0, {});
// A header of servo 5 claiming 238 parameters, which never come.
const Bytes kIncompleteHeader = {0xFF, 0xFF, 0x05, 0xF0};
// A status of servo 9 whose data is itself a status of servo 1.
const Bytes kCarrier = encoded(9, 0, kFirst);

struct WalkCase {
  std::string name;
  Bytes received;
  std::vector<std::uint8_t> ids;  // reported, in order, once each
  int corrupt = 0;
  std::size_t noise = 0;  // bytes
  std::optional<std::uint8_t> awaited_id = {};
};

void PrintTo(const WalkCase &c, std::ostream *out) { *out << c.name; }

class PacketWalks : public testing::TestWithParam<WalkCase> {};

TEST_P(PacketWalks, AllAtOnceAndByteByByte) {
  const WalkCase &c = GetParam();
  for (const bool in_pieces : {false, true}) {
    PacketWalker walker;
    Recorder recorder(c.awaited_id);
    if (in_pieces) {
      for (std::uint8_t byte : c.received) walker.feed({&byte, 1}, recorder);
    } else {
      walker.feed(c.received, recorder);
    }
    EXPECT_EQ(recorder.ids, c.ids) << (in_pieces ? "byte by byte" : "at once");
    EXPECT_EQ(recorder.corrupt_count, c.corrupt) << (in_pieces ? "byte by byte" : "at once");
    EXPECT_EQ(recorder.noise_bytes, c.noise) << (in_pieces ? "byte by byte" : "at once");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PacketWalks,
    testing::Values(
        WalkCase{"TwoPackets", kFirst + kSecond, {1, 2}},
        WalkCase{
            "NoiseBetween", Bytes{0x00, 0x7F} + kFirst + Bytes{0xFF, 0x13} + kSecond, {1, 2}, 0, 4},
        WalkCase{"NoiseAtTheEnd", kFirst + Bytes{0x55, 0x00, 0xFE}, {1}, 0, 3},
        // The bytes of a corrupt packet after its header are walked again, as noise here.
        WalkCase{"CorruptPacket", corrupted(kFirst) + kSecond, {2}, 1, 6},
        WalkCase{"ImpossibleLength", Bytes{0xFF, 0xFF, 0x05, 0x01} + kSecond, {2}, 1, 2},
        // What lies behind an incomplete header may yet be its data: no noise.
        WalkCase{"BehindAnIncompleteHeader", kIncompleteHeader + kFirst + kSecond, {1, 2}},
        WalkCase{"InsideAnAwaitedPacket", kCarrier, {9}, 0, 0, 9},
        WalkCase{"AwaitedIncompleteHeaderHoldsTheWalk",
                 Bytes{0xFF, 0xFF, 0x09, 0xF0} + kFirst,
                 {},
                 0,
                 0,
                 9}),
    [](const testing::TestParamInfo<WalkCase> &test) { return test.param.name; });

TEST(PacketWalk, WhatLiesBehindAnIncompleteHeaderIsUnsettled) {
  PacketWalker walker;
  Recorder recorder;
  walker.feed(kFirst + kIncompleteHeader + kSecond, recorder);
  EXPECT_EQ(recorder.ids, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(recorder.settled, (std::vector<bool>{true, false}));
}

TEST(PacketWalk, AStopDropsEverything) {
  struct StopAtFirst : Recorder {
    bool packet(const kaveno::protocol::Packet &packet, bool is_settled) {
      Recorder::packet(packet, is_settled);
      return true;
    }
  } stopper;
  PacketWalker walker;
  EXPECT_TRUE(walker.feed(kFirst + kSecond, stopper));
  EXPECT_FALSE(walker.walk(stopper));
  EXPECT_EQ(stopper.ids, (std::vector<std::uint8_t>{1}));
}

}  // namespace
