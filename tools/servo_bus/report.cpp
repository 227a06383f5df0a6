#include "report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "error_words.h"

namespace servo_bus {

namespace {

// Columns a text takes on a terminal: one per character (UTF-8 continuation bytes take none).
std::size_t display_width(const std::string &text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(const std::string &text, std::size_t width, bool right_aligned) {
  const std::string fill(width - std::min(width, display_width(text)), ' ');
  return right_aligned ? fill + text : text + fill;
}

}  // namespace

Cell cell(Json value) {
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  return {std::move(value), std::move(text)};
}

Json Table::to_json() const {
  Json array = Json::array();
  for (const auto &row : rows) {
    Json object = Json::object();
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
      if (columns[i].shown != Column::kTextOnly) object[columns[i].key] = row[i].value;
    }
    array.push_back(std::move(object));
  }
  return array;
}

std::string Table::to_text() const {
  std::vector<std::size_t> shown;  // the columns a table shows, and their widths
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].shown == Column::kJsonOnly) continue;
    shown.push_back(i);
    std::size_t width = display_width(columns[i].key);
    for (const auto &row : rows) {
      if (i < row.size()) width = std::max(width, display_width(row[i].text));
    }
    widths.push_back(width);
  }
  std::string text;
  const auto line = [&](auto text_of) {
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const Column &column = columns[shown[k]];
      const bool last = k + 1 == shown.size();
      const bool pad = column.right_aligned || !last;  // no spaces at the end of a line
      text += pad ? padded(text_of(shown[k]), widths[k], column.right_aligned) : text_of(shown[k]);
      text += last ? "\n" : "  ";
    }
  };
  line([&](std::size_t i) { return columns[i].key; });
  for (const auto &row : rows) {
    line([&](std::size_t i) { return i < row.size() ? row[i].text : std::string(); });
  }
  return text;
}

void Report::say(const std::string &line) {
  if (!json_) fmt::print("{}\n", line);
}

void Report::table(const std::string &key, const Table &table) {
  if (json_) {
    document_[key] = table.to_json();
  } else {
    fmt::print("{}", table.to_text());
  }
}

void Report::row(const std::string &key, const Table &table) {
  if (json_) {
    document_[key] = table.to_json().front();
  } else {
    fmt::print("{}", table.to_text());
  }
}

Exit Report::fail(const std::string &what, std::uint16_t word) {
  const std::string words = error_words(word);
  document_["error_word"] = word;
  return fail(words.empty() ? what : what + ": " + words);
}

Exit Report::fail(const std::string &what) {
  std::fflush(stdout);
  fmt::print(stderr, "servo-bus: {}\n", what);
  document_["ok"] = false;
  document_["error"] = what;
  return Exit::kFailed;
}

Exit Report::finish(Exit status) {
  if (json_) {
    if (status != Exit::kDone) document_["ok"] = false;
    fmt::print("{}\n", document_.dump(2));
  }
  if (std::fflush(stdout) != 0) return Exit::kFailed;  // the output was lost
  return status;
}

}  // namespace servo_bus
