/*
 * Sends a command's facts to the chosen output. In text and CSV, tables go out as they come; in
 * JSON they gather in document_, which finish prints at the end unless objects were streamed
 * instead. Problems go to standard error in each mode, and fail also records them in the document.
 */
#include "report.h"

#include <fmt/format.h>

#include <cstdio>

#include "error_words.h"
#include "output.h"

namespace servo_bus {

namespace {

// WHAT, then the word in words; the next step for the word.
Problem word_problem(const std::string &what, std::uint16_t word) {
  const std::string words = error_words(word);
  return {words.empty() ? what : what + ": " + words, next_step(word)};
}

}  // namespace

void Report::say(const std::string &line) {
  if (output_ == Output::kText && !quiet_) print_out(line + "\n");
}

void Report::table(const std::string &key, const Table &table) {
  switch (output_) {
    case Output::kText:
      print_out(table.to_text());
      break;
    case Output::kCsv:
      print_out(table.to_csv(true));
      break;
    case Output::kJson:
      document_[key] = table.to_json();
      break;
  }
}

void Report::row(const std::string &key, const Table &table) {
  if (json()) {
    // The one row is taken out of its array, so `table` must hold one.
    document_[key] = table.to_json().front();
  } else {
    // `this->` is needed, as the parameter hides the method of that name.
    this->table(key, table);
  }
}

void Report::stream(const Json &object) {
  streamed_ = true;
  print_out(object.dump() + "\n");
  flush_out();
}

Exit Report::fail(const std::string &what, std::uint16_t word) {
  document_["error_word"] = word;
  return fail(word_problem(what, word));
}

Exit Report::fail(const Problem &problem) {
  this->problem(problem);
  document_["ok"] = false;
  document_["error"] = problem.what;
  if (!problem.next_step.empty()) document_["next_step"] = problem.next_step;
  return Exit::kFailed;
}

void Report::problem(const std::string &what, std::uint16_t word) {
  problem(word_problem(what, word));
}

void Report::problem(const Problem &problem) {
  flush_out();  // what came before it, first
  fmt::print(stderr, "servo-bus: {}\n", problem.what);
  hint(problem.next_step);
}

void Report::hint(const std::string &next_step) {
  // insert gives false for a step that was said before.
  if (quiet_ || next_step.empty() || !hinted_.insert(next_step).second) return;
  fmt::print(stderr, "hint: {}\n", next_step);
}

Exit Report::finish(Exit status) {
  if (json() && !streamed_) {
    // Covers a command that returns a failure status without having called fail.
    if (status != Exit::kDone) document_["ok"] = false;
    print_out(document_.dump(2) + "\n");
  }
  return status;
}

}  // namespace servo_bus
