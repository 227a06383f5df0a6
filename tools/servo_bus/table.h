// Tables: rows of cells under titled columns, printed as aligned text, as CSV or as JSON.
// Each cell carries its JSON value and its text, so that the forms never disagree.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace servo_bus {

using Json = nlohmann::ordered_json;

struct Cell {
  Json value;        // in JSON and CSV
  std::string text;  // in a table
};
// A cell whose text is its value: a number or a string.
Cell cell(Json value);

struct Column {
  std::string key;  // the JSON key and CSV title; also the table's title
  bool right_aligned = false;
  // Data (JSON and CSV) carries every column but the text-only ones.
  enum Shown { kEverywhere, kTextOnly, kDataOnly } shown = kEverywhere;
};

struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;

  Json to_json() const;                        // an array of objects, one per row
  std::string to_text() const;                 // a title line, then aligned rows
  std::string to_csv(bool with_header) const;  // a header line, then one line per row
};

}  // namespace servo_bus
