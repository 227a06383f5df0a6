// The shared control table, id lists and baud rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "baud_rates.h"
#include "ids.h"
#include "registers.h"

namespace servo_registers {
namespace {

using Ids = std::vector<std::uint8_t>;

struct IdList {
  const char *text;
  Ids ids;  // empty: refused
};

// Ids run from 0 to 253 and keep the order they were typed in. A number has at most three digits,
// so "007" is 7 but "0001" is refused. An id given twice is refused too, even when a range holds
// it, as in "1-3,2".
const IdList kIdLists[] = {
    {"1-5", {1, 2, 3, 4, 5}},
    {"1,3,5", {1, 3, 5}},
    {"1-3,7", {1, 2, 3, 7}},
    {"10-12,2", {10, 11, 12, 2}},
    {"0", {0}},
    {"253", {253}},
    {"250-253", {250, 251, 252, 253}},
    {"007", {7}},
    {"", {}},
    {"1,,2", {}},
    {"1,", {}},
    {"1-", {}},
    {"-3", {}},
    {"5-1", {}},
    {"254", {}},
    {"1-300", {}},
    {"1,1", {}},
    {"1-3,2", {}},
    {"a", {}},
    {"1.5", {}},
    {" 1", {}},
    {"+1", {}},
    {"0x1", {}},
    {"0001", {}},
    {"1-2-3", {}},
};

TEST(Ids, Lists) {
  for (const IdList &list : kIdLists) {
    std::string problem;
    const auto ids = parse_ids(list.text, problem);
    if (list.ids.empty()) {
      EXPECT_FALSE(ids) << "'" << list.text << "'";
      EXPECT_NE(problem.find("bad id list"), std::string::npos) << problem;
    } else {
      EXPECT_EQ(ids, std::optional(list.ids)) << "'" << list.text << "'";
    }
  }
}

// Whatever the rows say, they must describe one table: no overlaps, no repeated names, the
// defaults inside their ranges, and lookups that find each row by name and by every byte.
TEST(ControlTable, RowsDescribeOneTable) {
  std::set<std::string_view> names;
  // The first address after the row before. Rows must come in rising order; gaps between them are
  // allowed.
  std::size_t next_free = 0;
  for (const Register &reg : control_table()) {
    EXPECT_GE(reg.address, next_free) << reg.name;
    EXPECT_TRUE(reg.size == 1 || reg.size == 2) << reg.name;
    EXPECT_LE(reg.address + reg.size, kTableSize) << reg.name;
    EXPECT_TRUE(names.insert(reg.name).second) << reg.name;
    EXPECT_LE(reg.min, reg.max) << reg.name;
    // The initial value of a read-only row is not held to its range.
    if (reg.writable) {
      EXPECT_GE(reg.initial, reg.min) << reg.name;
      EXPECT_LE(reg.initial, reg.max) << reg.name;
    }
    // The lookups must return the table's own row, so addresses are compared, not contents.
    EXPECT_EQ(find_register(reg.name), &reg);
    EXPECT_EQ(register_at(reg.address), &reg);
    EXPECT_EQ(register_holding(reg.address + reg.size - 1u), &reg);
    next_free = reg.address + reg.size;
  }
  // register_at matches only the first byte of a register, while register_holding matches its
  // other byte too; address 10 lies in a gap.
  EXPECT_EQ(register_at(31), nullptr);  // the high byte of goal_position
  EXPECT_EQ(register_holding(10), nullptr);
  EXPECT_EQ(find_register("Goal_Position"), find_register("goal_position"));
  EXPECT_EQ(find_register("GOAL_POSITION"), find_register("goal_position"));
  EXPECT_EQ(find_register("goal_positio"), nullptr);
  EXPECT_EQ(register_at(kTableSize), nullptr);
}

// A value is found by the distance of its register from the first address read, low byte first:
// moving_speed lies two bytes after goal_position, so 0x34, 0x12 gives 0x1234.
TEST(ControlTable, ValuesFromBytesReadFromAnyAddress) {
  const std::vector<std::uint8_t> bytes = {0xFF, 0x07, 0x34, 0x12, 0x01};  // read from 30 on
  EXPECT_EQ(value_in(*register_at(kGoalPosition), kGoalPosition, bytes), 0x07FF);
  EXPECT_EQ(value_in(*register_at(kMovingSpeed), kGoalPosition, bytes), 0x1234);
  EXPECT_EQ(value_in(*register_at(kLed), kLed, std::vector<std::uint8_t>{1}), 1);
}

// The rate is 2000000 / (value + 1), rounded down: 2000000 / 17 gives 117647. The way back accepts
// a rate near enough to one of these: 115200 is 2.1 % from 117647 and gives 16, but 1100000 is 10
// % from 1000000 and gives nothing.
TEST(BaudRates, RegisterValues) {
  EXPECT_EQ(baud_rate(0), 2000000u);
  EXPECT_EQ(baud_rate(1), 1000000u);
  EXPECT_EQ(baud_rate(16), 117647u);
  EXPECT_EQ(baud_rate(254), 7843u);
  const std::pair<std::uint32_t, std::optional<std::uint8_t>> rates[] = {
      {2000000, 0},
      {1000000, 1},
      {500000, 3},
      {400000, 4},
      {250000, 7},
      {200000, 9},
      {117647, 16},
      {115200, 16},
      {57600, 34},
      {19200, 103},
      {9600, 207},
      {7843, 254},
      {1100000, std::nullopt},
      {7000, std::nullopt},
      {0, std::nullopt},
      {3000000, std::nullopt},
  };
  for (const auto &[rate, value] : rates) EXPECT_EQ(baud_register_value(rate), value) << rate;
}

// The tolerance is taken from the second rate and includes its ends: 3 % of 1000000 is 30000, so
// 1030000 passes and 1030001 does not.
TEST(BaudRates, ThreePercentTolerance) {
  EXPECT_TRUE(within_tolerance(1030000, 1000000));
  EXPECT_TRUE(within_tolerance(970000, 1000000));
  EXPECT_FALSE(within_tolerance(1030001, 1000000));
  EXPECT_FALSE(within_tolerance(500000, 1000000));
  EXPECT_TRUE(within_tolerance(57600, 57142));
}

// Two line rates that one servo takes both find it twice.
TEST(BaudRates, RatesThatReachTheSameServos) {
  const std::tuple<std::uint32_t, std::uint32_t, bool> pairs[] = {
      {1000000, 1000000, true}, {1000000, 1000100, true}, {55500, 58800, true},
      {9600, 9700, true},       {57600, 1000000, false},  {57600, 61000, false},
  };
  for (const auto &[a, b, shared] : pairs) {
    // Both orders are tried because the answer must not depend on which rate comes first.
    EXPECT_EQ(register_value_taking_both(a, b).has_value(), shared) << a << " " << b;
    EXPECT_EQ(register_value_taking_both(b, a).has_value(), shared) << b << " " << a;
  }
  // 5.9 % apart, yet each within 3 % of 57142 baud.
  EXPECT_EQ(register_value_taking_both(55500, 58800), std::optional<std::uint8_t>(34));
  // No two scan rates may share a servo, or a scan over them would list it twice.
  for (const std::uint32_t a : kScanRates) {
    for (const std::uint32_t b : kScanRates) {
      if (a != b) {
        EXPECT_FALSE(register_value_taking_both(a, b)) << a << " " << b;
      }
    }
  }
}

// Every rate register 4 holds is reached by one of the distinct rates, and no two of them are
// within 3 % of each other.
TEST(BaudRates, DistinctRatesReachEveryServo) {
  const std::vector<std::uint32_t> rates = distinct_rates();
  EXPECT_EQ(rates.front(), kFastestRate);
  // The counter is unsigned so that a failure prints a number; a std::uint8_t would print as a
  // character.
  for (unsigned value = 0; value <= 254; ++value) {
    const std::uint32_t servo = baud_rate(static_cast<std::uint8_t>(value));
    EXPECT_TRUE(std::ranges::any_of(rates, [servo](std::uint32_t line) {
      return within_tolerance(line, servo);
    })) << value;
  }
  // The rates fall strictly, so comparing neighbours is enough: any earlier rate is farther still
  // from rates[i].
  for (std::size_t i = 1; i < rates.size(); ++i) {
    EXPECT_LT(rates[i], rates[i - 1]);
    EXPECT_FALSE(within_tolerance(rates[i - 1], rates[i])) << rates[i];
  }
  // 2000000 / 101 is 19801 when rounded down.
  EXPECT_NE(std::ranges::find(rates, 19801u), rates.end());  // register 4 = 100
}

}  // namespace
}  // namespace servo_registers
