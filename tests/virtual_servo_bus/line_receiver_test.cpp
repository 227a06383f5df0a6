// What the adapter's receiver makes of the line: a byte alone as it was sent, bytes that
// overlap as the AND of their bits decoded at the line's rate.
#include "line_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsb::testing {
namespace {

constexpr Clock::duration kBit = std::chrono::microseconds(1);  // 1000000 baud

struct Sent {
  int at_bits;  // its start, in bits from the first
  std::uint8_t value;
};

struct LineCase {
  std::string name;
  std::vector<Sent> line;
  std::vector<std::uint8_t> received;
};

void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }

class Line : public ::testing::TestWithParam<LineCase> {};

TEST_P(Line, ReceivesWhatTheBitsSpell) {
  const Clock::time_point start{};
  std::vector<LineByte> line;
  for (const Sent &sent : GetParam().line)
    line.push_back({start + sent.at_bits * kBit, sent.value});
  std::vector<std::uint8_t> received;
  Clock::time_point last = start;
  for (const ReceivedByte &byte : receive_line(line, kBit)) {
    EXPECT_GT(byte.at, last) << "in order, each once its frame is through";
    last = byte.at;
    received.push_back(byte.value);
  }
  EXPECT_EQ(received, GetParam().received);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Line,
    ::testing::Values(
        LineCase{"OneByte", {{0, 0x55}}, {0x55}},
        LineCase{"TwoInARow", {{0, 0xFF}, {10, 0x01}}, {0xFF, 0x01}},
        // Two transmitters in step with the same byte: the line cannot tell them apart.
        LineCase{"SameByteInStep", {{0, 0xA5}, {0, 0xA5}}, {0xA5}},
        LineCase{"LowBitsWin", {{0, 0xF0}, {0, 0x3C}}, {0x30}},
        // A bit behind, each data bit meets the other's bit before it.
        LineCase{"ABitBehind", {{0, 0xFF}, {1, 0xFF}}, {0xFE}},
        // Half a byte behind, the first byte's stop bit is low: a framing error reads as 0.
        LineCase{"StopBitLost", {{0, 0x0F}, {5, 0x00}}, {0x00}}),
    [](const ::testing::TestParamInfo<LineCase> &test) { return test.param.name; });

}  // namespace
}  // namespace vsb::testing
