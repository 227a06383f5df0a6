#include "report.h"

#include <fmt/format.h>

#include <cstdio>

#include "error_words.h"
#include "output.h"

namespace servo_bus {

void Report::say(const std::string &line) {
  if (output_ == Output::kText) print_out(line + "\n");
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
    document_[key] = table.to_json().front();
  } else {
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
  const std::string words = error_words(word);
  return fail(words.empty() ? what : what + ": " + words, next_step(word));
}

Exit Report::fail(const std::string &what, const std::string &next_step) {
  problem(what, next_step);
  document_["ok"] = false;
  document_["error"] = what;
  if (!next_step.empty()) document_["next_step"] = next_step;
  return Exit::kFailed;
}

void Report::problem(const std::string &what, std::uint16_t word) {
  const std::string words = error_words(word);
  problem(words.empty() ? what : what + ": " + words, next_step(word));
}

void Report::problem(const std::string &what, const std::string &next_step) {
  flush_out();  // what came before it, first
  fmt::print(stderr, "servo-bus: {}\n", what);
  hint(next_step);
}

void Report::hint(const std::string &next_step) {
  if (next_step.empty() || !hinted_.insert(next_step).second) return;
  fmt::print(stderr, "hint: {}\n", next_step);
}

Exit Report::finish(Exit status) {
  if (json() && !streamed_) {
    if (status != Exit::kDone) document_["ok"] = false;
    print_out(document_.dump(2) + "\n");
  }
  return status;
}

}  // namespace servo_bus
