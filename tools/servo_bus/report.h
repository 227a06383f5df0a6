// What a command prints: lines and tables as text, or one JSON document with the same facts.
// Errors go to standard error in words either way.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace servo_bus {

using Json = nlohmann::ordered_json;

// The exit status scripts see.
enum class Exit { kDone = 0, kFailed = 1, kUsage = 2 };

struct Cell {
  Json value;        // in JSON
  std::string text;  // in a table
};
// A cell whose text is its value: a number or a string.
Cell cell(Json value);

struct Column {
  std::string key;  // the JSON key; also the title
  bool right_aligned = false;
  enum Shown { kEverywhere, kTextOnly, kJsonOnly } shown = kEverywhere;
};

struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;

  Json to_json() const;         // an array of objects, one per row
  std::string to_text() const;  // a title line, then aligned rows
};

class Report {
 public:
  explicit Report(bool json) : json_(json) {}

  bool json() const { return json_; }
  Json &document() { return document_; }

  void say(const std::string &line);                       // text only
  void table(const std::string &key, const Table &table);  // text, or document()[key]
  void row(const std::string &key, const Table &table);    // a table of one row: one object
  // "servo-bus: WHAT: WORDS" on standard error; the document gets ok false and the error.
  Exit fail(const std::string &what, std::uint16_t word);
  Exit fail(const std::string &what);
  // Prints the JSON document, if that is the output, and returns the status.
  Exit finish(Exit status);

 private:
  bool json_;
  Json document_ = {{"ok", true}};
};

}  // namespace servo_bus
