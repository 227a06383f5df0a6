/*
 * Renders one table of cells as JSON, aligned text or CSV. JSON and CSV take each cell's value and
 * skip text-only columns, while the text form takes its text and skips data-only ones. Rows are
 * matched to columns by position, and a row may be shorter than the column list.
 */
#include "table.h"

#include <algorithm>

namespace servo_bus {

namespace {

// Columns a text takes on a terminal: one per character (UTF-8 continuation bytes take none).
std::size_t display_width(const std::string &text) {
  // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts as one column.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padded(const std::string &text, std::size_t width, bool right_aligned) {
  // The min keeps the unsigned subtraction from wrapping when the text is wider than the column.
  const std::string fill(width - std::min(width, display_width(text)), ' ');
  return right_aligned ? fill + text : text + fill;
}

// A CSV field: quoted when it holds a comma, a quote or a line break (RFC 4180).
std::string csv_field(const Json &value) {
  // Strings go in without JSON quotes, an array becomes its items joined by "; ", and null leaves
  // the field empty.
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_array()) {
    for (const Json &item : value) {
      text +=
          (text.empty() ? "" : "; ") + (item.is_string() ? item.get<std::string>() : item.dump());
    }
  } else if (!value.is_null()) {
    text = value.dump();
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // Quotes inside are doubled: a "b" becomes "a ""b""".
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

Cell cell(Json value) {
  // The text is made first, because the return moves `value` away.
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  return {std::move(value), std::move(text)};
}

Json Table::to_json() const {
  Json array = Json::array();
  for (const auto &row : rows) {
    Json object = Json::object();
    // A short row leaves its missing keys out of the object.
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
      if (columns[i].shown != Column::kTextOnly) object[columns[i].key] = row[i].value;
    }
    array.push_back(std::move(object));
  }
  return array;
}

std::string Table::to_text() const {
  // `shown` holds indexes into `columns`, and `widths` runs parallel to it, not to `columns`.
  std::vector<std::size_t> shown;  // the columns a table shows, and their widths
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].shown == Column::kDataOnly) continue;
    shown.push_back(i);
    std::size_t width = display_width(columns[i].key);
    for (const auto &row : rows) {
      if (i < row.size()) width = std::max(width, display_width(row[i].text));
    }
    widths.push_back(width);
  }
  std::string text;
  // Title and rows share this loop, so they align alike; `text_of` is given the column's index in
  // the table.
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

std::string Table::to_csv(bool with_header) const {
  std::string text;
  const auto line = [&](auto field_of) {
    // A flag rather than i > 0, since the first columns may be skipped.
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].shown == Column::kTextOnly) continue;
      if (!first) text += ',';
      text += field_of(i);
      first = false;
    }
    text += "\n";
  };
  if (with_header) line([&](std::size_t i) { return csv_field(columns[i].key); });
  for (const auto &row : rows) {
    // Missing cells become empty fields, so each line has as many fields as the header.
    line([&](std::size_t i) { return i < row.size() ? csv_field(row[i].value) : std::string(); });
  }
  return text;
}

}  // namespace servo_bus
