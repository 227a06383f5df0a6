/*
 * Finds known names close to a word and turns them into a phrase that can follow another message.
 * Each name is scored by edit distance and the close ones are ranked; the substring search runs
 * only when none is close. The views handed back point into the caller's strings, so those must
 * outlive them.
 */
#include "nearest_names.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace servo_bus {

namespace {

constexpr std::size_t kMostEdits = 2;
constexpr std::size_t kMostShown = 3;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Insertions, deletions, substitutions and swaps of neighbours between `a` and `b`.
std::size_t edits(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`; row and
  // column 0 stand for an empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Without this step a swap such as "di" for "id" would cost two substitutions instead of one
      // edit.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

bool contains(std::string_view name, std::string_view part) {
  return std::search(name.begin(), name.end(), part.begin(), part.end(),
                     [](char x, char y) { return lower(x) == lower(y); }) != name.end();
}

}  // namespace

std::vector<std::string_view> nearest_names(std::string_view text,
                                            std::span<const std::string> names) {
  std::vector<std::pair<std::size_t, std::string_view>> near;
  for (const std::string &name : names) {
    const std::size_t distance = edits(text, name);
    // A distance as large as the text means nothing typed need be kept: "xy" against "id" costs 2,
    // not below its length 2, so it is dropped. Empty text gets no match here either.
    if (distance <= kMostEdits && distance < text.size()) near.emplace_back(distance, name);
  }
  // Stable, so names equally far away keep their order in `names`.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto &x, const auto &y) { return x.first < y.first; });
  std::vector<std::string_view> found;
  for (const auto &[distance, name] : near) found.push_back(name);
  // Needs three characters, since shorter text sits inside too many names, and empty text inside
  // every one.
  if (found.empty() && text.size() >= kMostEdits + 1) {
    for (const std::string &name : names) {
      if (contains(name, text)) found.push_back(name);
    }
  }
  if (found.size() > kMostShown) found.resize(kMostShown);
  return found;
}

std::string did_you_mean(std::string_view text, std::span<const std::string> names) {
  const std::vector<std::string_view> found = nearest_names(text, names);
  if (found.empty()) return "";
  if (found.size() == 1) return fmt::format("; did you mean {}?", found.front());
  // At least two names are left here, so the joined part is not empty: three names read "a, b or
  // c".
  const auto all_but_last = std::span(found).first(found.size() - 1);
  return fmt::format("; did you mean {} or {}?", fmt::join(all_but_last, ", "), found.back());
}

}  // namespace servo_bus
