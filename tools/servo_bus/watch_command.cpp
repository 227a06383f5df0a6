// servo-bus watch
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

#include "commands.h"
#include "error_words.h"
#include "register_rows.h"
#include "terminal.h"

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
  table.columns.push_back({"id", true});
  for (const Register *reg : request.registers) {
    table.columns.push_back({std::string(reg->name), true});
  }
  table.columns.push_back({"errors", false, Column::kTextOnly});
  table.columns.push_back({"error_word", false, Column::kJsonOnly});
  table.columns.push_back({"error", false, Column::kJsonOnly});
  return table;
}

// One servo's row: its id, the registers (? where the read failed) and the error.
std::vector<Cell> servo_row(std::uint8_t id, const Watch &request, Span span,
                            const Outcome &outcome, std::span<const std::uint8_t> bytes) {
  std::vector<Cell> row{cell(id)};
  for (const Register *reg : request.registers) {
    row.push_back(outcome.ok ? cell(value_in(*reg, span.first, bytes)) : Cell{nullptr, "?"});
  }
  const std::string words = error_words(outcome.word);
  row.push_back(cell(words.empty() ? "none" : words));
  row.push_back(cell(outcome.word));
  row.push_back(Cell{words.empty() ? Json(nullptr) : Json(words), ""});
  return row;
}

}  // namespace

Exit run(ServoPort &port, const Watch &request, Report &report) {
  const Span span = span_of(request.registers);
  const bool live = stdout_is_terminal() && !report.json();
  Keyboard keyboard;
  Json rounds = Json::array();
  bool all_read = true;
  const auto start = Clock::now();
  auto due = start;
  for (unsigned round = 1;; ++round) {
    Table table = empty_table(request);
    for (const std::uint8_t id : request.ids) {
      std::vector<std::uint8_t> bytes(span.count);
      const Outcome outcome = port.read(id, span.first, bytes);
      table.rows.push_back(servo_row(id, request, span, outcome, bytes));
      all_read = all_read && outcome.ok;
      if ((outcome.word & KV_ERR_LINK_DOWN) != 0) {
        report.document()["rounds"] = rounds;
        return report.fail("watch ended", outcome.word);
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (report.json()) {
      rounds.push_back({{"round", round}, {"seconds", seconds}, {"servos", table.to_json()}});
    } else {
      const std::string heading = fmt::format("round {} at {:.1f} s", round, seconds);
      if (live) {
        fmt::print("{}servo-bus watch: {}; q or Ctrl-C stops\n\n{}", kClearScreen, heading,
                   table.to_text());
      } else {
        fmt::print("{}{}\n{}", round == 1 ? "" : "\n", heading, table.to_text());
      }
      // A reader that went away (servo-bus watch | head) ends the watch.
      if (std::fflush(stdout) != 0) return report.fail("standard output closed");
    }
    if (request.rounds && round >= *request.rounds) break;
    due += kPeriod;
    if (keyboard.quit_before(due)) break;
  }
  report.document()["rounds"] = rounds;
  if (!all_read) return report.fail("some reads failed");
  return Exit::kDone;
}

}  // namespace servo_bus
