// servo-bus watch
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <span>
#include <vector>

#include "commands.h"
#include "error_words.h"
#include "read_failure.h"
#include "register_rows.h"
#include "register_words.h"

namespace servo_bus {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(100);

// The bytes that hold every register watched, read in one go per servo.
struct Span {
  std::uint8_t first;
  std::uint8_t count;
};

Span span_of(const std::vector<const Register *> &registers) {
  std::size_t first = servo_registers::kTableSize, end = 0;
  for (const Register *reg : registers) {
    first = std::min<std::size_t>(first, reg->address);
    end = std::max<std::size_t>(end, reg->address + reg->size);
  }
  return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(end - first)};
}

Table empty_table(const Watch &request) {
  Table table;
  table.columns.push_back({"round", true, Column::kDataOnly});
  table.columns.push_back({"seconds", true, Column::kDataOnly});
  table.columns.push_back({"id", true});
  for (const Register *reg : request.registers) {
    table.columns.push_back({std::string(reg->name), true});
    if (!amount_unit(*reg).empty()) {
      table.columns.push_back({std::string(reg->name) + "_value", true, Column::kDataOnly});
      table.columns.push_back({std::string(reg->name) + "_unit", false, Column::kDataOnly});
    }
  }
  table.columns.push_back({"errors", false, Column::kTextOnly});
  table.columns.push_back({"error_word", false, Column::kDataOnly});
  table.columns.push_back({"error", false, Column::kDataOnly});
  return table;
}

// One servo's row: the round, its id, the registers (? where the read failed) and the error.
std::vector<Cell> servo_row(unsigned round, double seconds, std::uint8_t id, const Watch &request,
                            Span span, const Outcome &outcome,
                            std::span<const std::uint8_t> bytes) {
  std::vector<Cell> row{cell(round), Cell{std::round(seconds * 1000) / 1000, ""}, cell(id)};
  for (const Register *reg : request.registers) {
    const std::string_view unit = amount_unit(*reg);
    if (!outcome.ok) {
      row.push_back(Cell{nullptr, "?"});
      if (!unit.empty()) row.insert(row.end(), {Cell{nullptr, ""}, Cell{nullptr, ""}});
      continue;
    }
    // The table shows the value as read says it; the data carries it raw, and as an amount.
    const std::uint16_t value = servo_registers::value_in(*reg, span.first, bytes);
    const std::string meaning = meaning_of(*reg, value);
    row.push_back(Cell{value, meaning.empty() ? std::to_string(value) : meaning});
    if (unit.empty()) continue;
    const std::optional<double> amount = amount_of(*reg, value);
    row.push_back(Cell{amount ? Json(*amount) : Json(nullptr), ""});
    row.push_back(Cell{unit, ""});
  }
  const std::string words = error_words(outcome.word);
  row.push_back(cell(words.empty() ? "none" : words));
  row.push_back(cell(outcome.word));
  row.push_back(Cell{words.empty() ? Json(nullptr) : Json(words), ""});
  return row;
}

// Prints one round: a table on a terminal (redrawn in place) or into a pipe, CSV rows, or
// one JSON line per servo.
void print_round(const Table &table, unsigned round, double seconds, bool live, Report &report) {
  switch (report.output()) {
    case Output::kJson:
      for (const Json &servo : table.to_json()) report.stream(servo);
      return;
    case Output::kCsv:
      print_out(table.to_csv(round == 1));
      break;
    case Output::kText: {
      const std::string heading = fmt::format("round {} at {:.1f} s", round, seconds);
      if (live) {
        print_out(fmt::format("{}servo-bus watch: {}; q or Ctrl-C stops\n\n{}", kClearScreen,
                              heading, table.to_text()));
      } else {
        print_out(fmt::format("{}{}\n{}", round == 1 ? "" : "\n", heading, table.to_text()));
      }
      break;
    }
  }
  flush_out();
}

}  // namespace

Exit run(ServoPort &port, const Watch &request, Report &report) {
  const Span span = span_of(request.registers);
  const bool live = stdout_is_terminal() && report.output() == Output::kText;
  Keyboard keyboard(live);
  bool all_read = true;
  std::set<std::uint8_t> failing;  // asked why once each
  std::vector<Problem> problems;   // why, said when the watch ends where the table is redrawn
  const auto start = Clock::now();
  auto due = start;
  for (unsigned round = 1; !should_stop(); ++round) {
    Table table = empty_table(request);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const std::uint8_t id : request.ids) {
      std::vector<std::uint8_t> bytes(span.count);
      const Outcome outcome = port.read(id, span.first, bytes);
      table.rows.push_back(servo_row(round, seconds, id, request, span, outcome, bytes));
      all_read = all_read && outcome.ok;
      if ((outcome.word & KV_ERR_LINK_DOWN) != 0) {
        print_round(table, round, seconds, live, report);
        for (const Problem &problem : problems) report.problem(problem);
        return report.fail("watch ended", outcome.word);
      }
      if (!outcome.ok && failing.insert(id).second) {
        problems.push_back(read_failure(port, id, span.first, span.count, outcome));
        if (!live) report.problem(problems.back());
      }
    }
    print_round(table, round, seconds, live, report);
    if (request.rounds && round >= *request.rounds) break;
    due += kPeriod;
    if (keyboard.quit_before(due)) break;
  }
  if (live) {
    for (const Problem &problem : problems) report.problem(problem);
  }
  if (!all_read) return report.fail({"some reads failed"});
  return Exit::kDone;
}

}  // namespace servo_bus
