// The packet codec against worked examples and damaged input.
#include "packet.h"

#include <gtest/gtest.h>

#include <string>

#include "packet_bytes.h"

namespace {

using kaveno::protocol::Packet;
using kaveno::protocol::ScanResult;

// The length byte counts the parameters plus two, so it is 2 for a PING and 5 for this WRITE. The
// WRITE sums to 0x01 + 0x05 + 0x03 + 0x1E + 0x00 + 0x02 = 0x29, which inverts to 0xD6.
TEST(PacketEncode, WorkedExamples) {
  // PING of id 1 and its answer, as the public protocol description shows them.
  EXPECT_EQ(encoded(1, KV_INSTRUCTION_PING, {}), (Bytes{0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB}));
  EXPECT_EQ(encoded(1, 0x00, {}), (Bytes{0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC}));
  // WRITE of goal position 0x0200 to id 1.
  EXPECT_EQ(encoded(1, KV_INSTRUCTION_WRITE, {0x1E, 0x00, 0x02}),
            (Bytes{0xFF, 0xFF, 0x01, 0x05, 0x03, 0x1E, 0x00, 0x02, 0xD6}));
}

TEST(PacketEncode, ChecksumIsTheInvertedLowByteOfTheSum) {
  // 0xFE + 0x04 + 0x83 + 0x1E = 0x1A3: the low byte 0xA3 inverted.
  const Bytes params{0x1E};
  EXPECT_EQ(kaveno::protocol::checksum(0xFE, 0x04, 0x83, params), 0x5C);
}

TEST(PacketEncode, SizeLimits) {
  const Bytes largest(kaveno::protocol::kMaxParams, 0xAB);
  const Bytes packet = encoded(7, KV_INSTRUCTION_WRITE, largest);
  ASSERT_EQ(packet.size(), kaveno::protocol::kMaxPacket);
  EXPECT_EQ(packet[3], 0xFF);  // the length byte at its largest

  // One byte more than the largest packet, so the refusal comes from the parameter count and not
  // from a lack of room.
  Bytes out(kaveno::protocol::kMaxPacket + 1);
  const Bytes too_many(kaveno::protocol::kMaxParams + 1, 0);
  EXPECT_EQ(kaveno::protocol::encode(7, KV_INSTRUCTION_WRITE, too_many, out), 0u);
  // A PING takes six bytes, so this buffer is one short; encode then returns 0.
  Bytes small(5);
  EXPECT_EQ(kaveno::protocol::encode(1, KV_INSTRUCTION_PING, {}, small), 0u);
}

// One input for scan. `consumed` is how many leading bytes the caller may drop; `id` and `params`
// are compared only when a packet is expected.
struct ScanCase {
  std::string name;
  Bytes bytes;
  ScanResult result;
  std::size_t consumed;
  std::uint8_t id = 0;
  Bytes params = {};
};

void PrintTo(const ScanCase &c, std::ostream *out) { *out << c.name; }

class PacketScan : public testing::TestWithParam<ScanCase> {};

TEST_P(PacketScan, FindsThePacketOrSaysWhy) {
  const ScanCase &c = GetParam();
  Packet packet;
  const auto scan = kaveno::protocol::scan(c.bytes, packet);
  EXPECT_EQ(scan.result, c.result);
  EXPECT_EQ(scan.consumed, c.consumed);
  if (c.result == ScanResult::kPacket) {
    EXPECT_EQ(packet.id, c.id);
    EXPECT_EQ(Bytes(packet.parameters().begin(), packet.parameters().end()), c.params);
  }
}

// Data is low byte first: 0xE8, 0x03 is 0x03E8 = 1000. The sum 0x02 + 0x04 + 0x00 + 0xE8 + 0x03 =
// 0xF1 inverts to 0x0E.
const Bytes kPosition{0xFF, 0xFF, 0x02, 0x04, 0x00, 0xE8, 0x03, 0x0E};  // id 2 says 1000

Bytes with_prefix(Bytes prefix, const Bytes &packet) {
  prefix.insert(prefix.end(), packet.begin(), packet.end());
  return prefix;
}

Bytes largest_status() { return encoded(3, 0x00, Bytes(kaveno::protocol::kMaxParams, 0x11)); }

// For a packet, `consumed` includes the noise before it: 3 + 8 = 11. An incomplete input gives up
// only bytes that cannot begin a packet, so a last 0xFF stays for the next read. A corrupt one
// gives up just the two header bytes. ImpossibleLength has a matching checksum, so only its length
// can condemn it.
INSTANTIATE_TEST_SUITE_P(
    Table, PacketScan,
    testing::Values(
        ScanCase{"PingAnswer", {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC}, ScanResult::kPacket, 6, 1},
        ScanCase{"StatusWithData", kPosition, ScanResult::kPacket, 8, 2, {0xE8, 0x03}},
        ScanCase{"NoiseBeforeHeader", with_prefix({0x00, 0x13, 0xFE}, kPosition),
                 ScanResult::kPacket, 11, 2, {0xE8, 0x03}},
        ScanCase{"LoneFfBeforeHeader", with_prefix({0x42, 0xFF}, kPosition), ScanResult::kPacket,
                 10, 2, {0xE8, 0x03}},
        ScanCase{"ThreeFfHeader", with_prefix({0xFF}, kPosition), ScanResult::kPacket, 9, 2,
                 {0xE8, 0x03}},
        ScanCase{"OnlyNoise", {0x01, 0x02, 0x03}, ScanResult::kIncomplete, 3},
        ScanCase{"Empty", {}, ScanResult::kIncomplete, 0},
        ScanCase{"TrailingFfKept", {0x01, 0xFF}, ScanResult::kIncomplete, 1},
        ScanCase{"HeaderOnly", {0x07, 0xFF, 0xFF}, ScanResult::kIncomplete, 1},
        ScanCase{"Incomplete", Bytes(kPosition.begin(), kPosition.end() - 1),
                 ScanResult::kIncomplete, 0},
        ScanCase{"ImpossibleLength", {0xFF, 0xFF, 0x01, 0x01, 0x00, 0xFD}, ScanResult::kCorrupt, 2},
        ScanCase{"BadChecksum", {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFD}, ScanResult::kCorrupt, 2},
        ScanCase{"LargestPacket", largest_status(), ScanResult::kPacket, kaveno::protocol::kMaxPacket,
                 3, Bytes(kaveno::protocol::kMaxParams, 0x11)}),
    [](const testing::TestParamInfo<ScanCase> &test) { return test.param.name; });

TEST(PacketScan, ResynchronisesInsideACorruptHeader) {
  // A header with a bad checksum whose bytes hide the start of a real packet.
  Bytes bytes{0xFF, 0xFF, 0x05, 0x06};
  // Length 6 makes the false packet ten bytes long, reaching into kPosition, where 0xE8 stands in
  // place of the checksum 0xF0. Dropping only its two header bytes keeps the real packet; the
  // second scan skips 0x05 0x06 and takes eight bytes, so 2 + 10 = 12 in all.
  bytes.insert(bytes.end(), kPosition.begin(), kPosition.end());
  Packet packet;
  std::size_t offset = 0;
  auto scan = kaveno::protocol::scan(bytes, packet);
  ASSERT_EQ(scan.result, ScanResult::kCorrupt);
  offset += scan.consumed;
  scan = kaveno::protocol::scan(std::span(bytes).subspan(offset), packet);
  ASSERT_EQ(scan.result, ScanResult::kPacket);
  EXPECT_EQ(packet.id, 2);
  EXPECT_EQ(offset + scan.consumed, bytes.size());
}

}  // namespace
