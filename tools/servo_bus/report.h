// What a command prints: lines and tables as text, the same tables as CSV, or one JSON
// document with the same facts. Problems go to standard error in words either way, each with
// the next step to take.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "problem.h"
#include "requests.h"
#include "table.h"

namespace servo_bus {

// The exit status scripts see. A stop signal ends the program with 128 + its number.
enum class Exit { kDone = 0, kFailed = 1, kUsage = 2 };

class Report {
 public:
  // `quiet`: no lines said, no hints (-q).
  Report(Output output, bool quiet) : output_(output), quiet_(quiet) {}

  Output output() const { return output_; }
  bool quiet() const { return quiet_; }
  bool json() const { return output_ == Output::kJson; }
  Json &document() { return document_; }

  void say(const std::string &line);                       // text only
  void table(const std::string &key, const Table &table);  // text or CSV, or document()[key]
  void row(const std::string &key, const Table &table);    // a table of one row: one object
  // One JSON object on a line of its own, written at once (JSON Lines); the document is
  // then not printed.
  void stream(const Json &object);

  // "servo-bus: WHAT" on standard error and, when there is one, the next step; the document
  // gets ok false, the error and the next step.
  Exit fail(const Problem &problem);
  // "servo-bus: WHAT: WORDS", with the next step for the word; the document also gets the word.
  Exit fail(const std::string &what, std::uint16_t word);
  // The same on standard error only, for one servo of several: the command goes on.
  void problem(const Problem &problem);
  void problem(const std::string &what, std::uint16_t word);
  // "hint: NEXT_STEP" on standard error, once for each next step.
  void hint(const std::string &next_step);
  // Prints the JSON document, if that is the output, and returns the status.
  Exit finish(Exit status);

 private:
  Output output_;
  bool quiet_;
  Json document_ = {{"ok", true}};
  bool streamed_ = false;
  std::set<std::string> hinted_;  // each next step is said once
};

}  // namespace servo_bus
