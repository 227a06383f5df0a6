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
#include "utc_time.h"

namespace servo_bus {

namespace {

using Clock = std::chrono::steady_clock;

// When a round began: its number, the seconds since the watch began, and the time of day in
// UTC to the millisecond ("2026-05-01T12:34:56.789Z").
struct RoundStart {
  unsigned number;
  double seconds;
  std::string utc;
};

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
  table.columns.push_back({"time", false, Column::kDataOnly});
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
std::vector<Cell> servo_row(const RoundStart &round, std::uint8_t id, const Watch &request,
                            Span span, const Outcome &outcome,
                            std::span<const std::uint8_t> bytes) {
  std::vector<Cell> row{cell(round.number), Cell{std::round(round.seconds * 1000) / 1000, ""},
                        Cell{round.utc, ""}, cell(id)};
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

// How a round is shown on a terminal: redrawn in place, saying what stops it and, where the
// rounds take longer than the interval, that they do.
struct Screen {
  bool live;
  const char *stops;  // "q or Ctrl-C", or "Ctrl-C" where the keys are not read
  std::string late;
};

// Prints one round: a table on a terminal (redrawn in place) or into a pipe, CSV rows, or one
// JSON line per servo.
void print_round(const Table &table, const RoundStart &round, const Screen &screen,
                 Report &report) {
  switch (report.output()) {
    case Output::kJson:
      for (const Json &servo : table.to_json()) report.stream(servo);
      return;
    case Output::kCsv:
      print_out(table.to_csv(round.number == 1));
      break;
    case Output::kText: {
      const std::string heading = fmt::format("round {} at {:.1f} s", round.number, round.seconds);
      if (screen.live) {
        print_out(fmt::format("{}servo-bus watch: {}; {} stops\n{}\n{}", kClearScreen, heading,
                              screen.stops, screen.late, table.to_text()));
      } else {
        print_out(fmt::format("{}{}\n{}", round.number == 1 ? "" : "\n", heading, table.to_text()));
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
  Screen screen{live, keyboard.listening() ? "q or Ctrl-C" : "Ctrl-C", ""};
  bool all_read = true;
  std::set<std::uint8_t> failing;  // asked why once each
  std::vector<Problem> problems;   // why, said when the watch ends where the table is redrawn
  const auto start = Clock::now();
  auto due = start;
  for (unsigned number = 1; !should_stop(); ++number) {
    Table table = empty_table(request);
    const auto began = Clock::now();
    const RoundStart round{number, std::chrono::duration<double>(began - start).count(),
                           utc_time(std::chrono::system_clock::now())};
    for (const std::uint8_t id : request.ids) {
      std::vector<std::uint8_t> bytes(span.count);
      const Outcome outcome = port.read(id, span.first, bytes);
      table.rows.push_back(servo_row(round, id, request, span, outcome, bytes));
      all_read = all_read && outcome.ok;
      if ((outcome.word & KV_ERR_LINK_DOWN) != 0) {
        print_round(table, round, screen, report);
        for (const Problem &problem : problems) report.problem(problem);
        return report.fail("watch ended", outcome.word);
      }
      if (!outcome.ok && failing.insert(id).second) {
        problems.push_back(read_failure(port, id, span.first, span.count, outcome));
        if (!live) report.problem(problems.back());
      }
    }
    print_round(table, round, screen, report);
    if (request.rounds && number >= *request.rounds) break;
    due += request.interval;
    if (const auto ended = Clock::now(); ended > due) {
      // The next round at once, none made up for.
      due = ended;
      // Rounds that take longer than the interval, said once.
      if (screen.late.empty()) {
        screen.late = fmt::format(
            "watch: a round took {} ms, longer than the interval of {} ms; the rounds follow "
            "each other as fast as they can",
            std::chrono::ceil<std::chrono::milliseconds>(ended - began).count(),
            request.interval.count());
        problems.push_back(
            {screen.late, "watch fewer servos or registers, or give a longer --interval"});
        if (!live) report.problem(problems.back());
      }
    }
    if (request.duration && due - start >= *request.duration) break;
    if (keyboard.quit_before(due)) break;
    // A wait may end late: no round starts after the duration all the same.
    if (request.duration && Clock::now() - start >= *request.duration) break;
  }
  if (live) {
    for (const Problem &problem : problems) report.problem(problem);
  }
  if (!all_read) return report.fail({"some reads failed"});
  return Exit::kDone;
}

}  // namespace servo_bus
