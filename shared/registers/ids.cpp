/*
 * Reads id lists such as `1,3-5` into single ids in the order written, here 1, 3, 4, 5. The first
 * bad item ends the parse with a message in `problem`, which is left untouched on success.
 */
#include "ids.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace servo_registers {

std::optional<unsigned> parse_decimal(std::string_view text, std::size_t digits, unsigned max) {
  unsigned value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // `digits` limits the characters, leading zeros included: with 3, "007" is 7 and "0007" is
  // refused.
  if (text.empty() || text.size() > digits || error != std::errc() || stop != end || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<std::uint8_t>> parse_ids(std::string_view list, std::string &problem) {
  std::vector<std::uint8_t> ids;
  std::set<unsigned> seen;
  const auto bad = [&](std::string_view item, std::string_view why) {
    problem =
        "bad id list '" + std::string(list) + "': '" + std::string(item) + "' " + std::string(why);
    return std::nullopt;
  };
  std::size_t begin = 0;
  // `<=` gives an empty list, or the end after a trailing comma, one more turn with an empty item,
  // which is then refused.
  while (begin <= list.size()) {
    const std::size_t comma = std::min(list.find(',', begin), list.size());
    const std::string_view item = list.substr(begin, comma - begin);
    begin = comma + 1;
    const std::size_t dash = item.find('-');
    const auto first = parse_decimal(item.substr(0, dash), 3, kMaxId);
    const auto last =
        dash == std::string_view::npos ? first : parse_decimal(item.substr(dash + 1), 3, kMaxId);
    if (!first || !last) return bad(item, "is not an id 0-253 or a range such as 1-5");
    if (*first > *last) return bad(item, "runs backwards");
    for (unsigned id = *first; id <= *last; ++id) {
      // Catches overlaps as well as plain repeats: `1-3,2` fails at 2.
      if (!seen.insert(id).second) return bad(item, "repeats id " + std::to_string(id));
      ids.push_back(static_cast<std::uint8_t>(id));
    }
  }
  return ids;
}

}  // namespace servo_registers
