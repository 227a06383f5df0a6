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
      object[columns[i].key] = row[i].value;
    }
    array.push_back(std::move(object));
  }
  return array;
}

std::string Table::to_text() const {
  std::vector<std::size_t> widths;
  for (const Column &column : columns) widths.push_back(display_width(column.key));
  for (const auto &row : rows) {
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
      widths[i] = std::max(widths[i], display_width(row[i].text));
    }
  }
  std::string text;
  const auto line = [&](auto text_of) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const bool last = i + 1 == columns.size();
      const bool pad = columns[i].right_aligned || !last;  // no spaces at the end of a line
      out += pad ? padded(text_of(i), widths[i], columns[i].right_aligned) : text_of(i);
      if (!last) out += "  ";
    }
    text += out + "\n";
  };
  line([&](std::size_t i) -> const std::string & { return columns[i].key; });
  static const std::string kEmpty;
  for (const auto &row : rows) {
    line([&](std::size_t i) -> const std::string & {
      return i < row.size() ? row[i].text : kEmpty;
    });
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
  std::fflush(stdout);
  return status;
}

}  // namespace servo_bus
