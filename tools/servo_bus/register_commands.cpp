// servo-bus read, write, dump and registers
#include <fmt/format.h>

#include <array>
#include <vector>

#include "broadcast.h"
#include "commands.h"
#include "error_words.h"
#include "read_failure.h"
#include "register_rows.h"
#include "register_words.h"
#include "write_verdict.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

// One servo's registers as read, or why they are not there.
struct ServoRead {
  // On success the error words of all blocks combined; on failure that of the failed block alone.
  Outcome outcome;
  Block failed;                                      // the block whose read failed, when one did
  // Bytes outside the blocks read stay zero.
  std::array<std::uint8_t, sr::kTableSize> table{};  // the bytes read, at their addresses
};

// Reads the blocks in order and stops at the first failure, so later blocks are not asked for.
// Each block must lie within the table, since its bytes go straight to their own addresses in it.
ServoRead read_servo(ServoPort &port, std::uint8_t id, const std::vector<Block> &blocks) {
  ServoRead read{.outcome = {.ok = true, .word = 0}, .failed = {}, .table = {}};
  for (const Block &block : blocks) {
    const Outcome outcome =
        port.read(id, block.first, std::span(read.table).subspan(block.first, block.count));
    // Combined with OR, so a status bit reported with one block is not lost when the next block
    // comes back without it.
    read.outcome.word |= outcome.word;
    if (!outcome.ok) {
      read.outcome = outcome;
      read.failed = block;
      break;
    }
  }
  return read;
}

// Only for a read that failed, as `failed` is otherwise empty. It may ask the servo again, through
// read_failure.
Problem read_problem(ServoPort &port, std::uint8_t id, const ServoRead &read) {
  return read_failure(port, id, read.failed.first, read.failed.count, read.outcome);
}

// A list of chosen registers wins over the block, and `with_loose_bytes` then has no effect.
// Without a list only the first block is shown, so there must be at least one.
Table shown_table(const ServoRead &read, const Read &request, bool with_loose_bytes) {
  if (!request.shown.empty()) return register_table(request.shown, read.table);
  const Block block = request.blocks.front();
  return register_table(block.first, std::span(read.table).subspan(block.first, block.count),
                        with_loose_bytes);
}

// The same table with the servo's id in front of every row.
void add_with_id(Table &all, std::uint8_t id, const Table &rows) {
  // The first servo's table sets the columns. The others come from the same request, so their rows
  // fit under them.
  if (all.columns.empty()) {
    all.columns = rows.columns;
    all.columns.insert(all.columns.begin(), Column{"id", true});
  }
  for (const auto &row : rows.rows) {
    // Copied, not moved, because read_several still turns `rows` into JSON afterwards.
    all.rows.push_back(row);
    all.rows.back().insert(all.rows.back().begin(), cell(id));
  }
}

// One servo: its registers, and for one block the bytes, at the document's top.
Exit read_one(ServoPort &port, const Read &request, bool with_loose_bytes, Report &report) {
  Json &document = report.document();
  const std::uint8_t id = request.ids.front();
  const bool one_block = request.blocks.size() == 1;
  const Block block = request.blocks.front();
  // The id and the range go into the document before the read, so a failed read is reported with
  // them too.
  document["id"] = id;
  if (one_block) {
    document["address"] = block.first;
    document["count"] = block.count;
  }
  const ServoRead read = read_servo(port, id, request.blocks);
  if (!read.outcome.ok) {
    document["error_word"] = read.outcome.word;
    return report.fail(read_problem(port, id, read));
  }
  // With several blocks there is no single run of bytes to give, so "bytes" is left out.
  if (one_block) {
    const auto bytes = std::span(read.table).subspan(block.first, block.count);
    document["bytes"] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  report.table("registers", shown_table(read, request, with_loose_bytes));
  note_status(report, id, read.outcome.word);
  return Exit::kDone;
}

// Several servos: one table with their ids, one entry of "servos" each; the ones that fail
// are said, and the others still shown.
Exit read_several(ServoPort &port, const Read &request, bool with_loose_bytes, Report &report) {
  Table all;
  Json servos = Json::array();
  std::size_t failed = 0;
  for (const std::uint8_t id : request.ids) {
    // Checked between servos, so a stop keeps what was read so far and still reports it below.
    if (should_stop()) break;
    const ServoRead read = read_servo(port, id, request.blocks);
    Json servo = {{"id", id}, {"error_word", read.outcome.word}};
    if (read.outcome.ok) {
      const Table rows = shown_table(read, request, with_loose_bytes);
      add_with_id(all, id, rows);
      servo["registers"] = rows.to_json();
      // Only the status bits are put into words here; "error_word" keeps the whole word.
      servo["errors"] =
          status_bits(static_cast<std::uint8_t>(read.outcome.word & KV_ERR_STATUS_MASK));
      note_alarms(report, id, read.outcome.word);
    } else {
      // A failed servo is reported at once and the loop goes on, so one silent servo does not hide
      // the others.
      ++failed;
      const Problem problem = read_problem(port, id, read);
      servo["error"] = problem.what;
      report.problem(problem);
    }
    servos.push_back(std::move(servo));
  }
  report.document()["servos"] = servos;
  // In JSON each servo's entry already carries its registers, so the joint table is for text
  // output only.
  if (!all.rows.empty() && !report.json()) report.table("registers", all);
  // One failure is enough to fail the command, though the servos that were read have been shown.
  if (failed != 0) {
    return report.fail(
        {fmt::format("{} of {} servos could not be read", failed, request.ids.size())});
  }
  return Exit::kDone;
}

Exit read_and_show(ServoPort &port, const Read &request, bool with_loose_bytes, Report &report) {
  return request.ids.size() == 1 ? read_one(port, request, with_loose_bytes, report)
                                 : read_several(port, request, with_loose_bytes, report);
}

}  // namespace

Exit run(ServoPort &port, const Read &request, Report &report) {
  return read_and_show(port, request, true, report);
}

// A dump is a read of one block from address 0 over the whole table. The empty list of chosen
// registers makes shown_table take the block, and the table size must fit in the one byte of the
// block's count.
Exit run(ServoPort &port, const Dump &request, Report &report) {
  const Read whole{request.ids, {{0, static_cast<std::uint8_t>(sr::kTableSize)}}, {}};
  return read_and_show(port, whole, false, report);
}

// `request.reg` must be set. The document gets the id and the register first, so they are there
// even when the write is declined or fails.
Exit run(ServoPort &port, const Write &request, Report &report) {
  const Register &reg = *request.reg;
  Json &document = report.document();
  document["id"] = request.id;
  document["register"] = register_json(reg, request.value);
  const std::string what = assignment(reg, request.value);
  // Asked before anything is sent, and only for a write that locks the EEPROM and was not
  // confirmed in the request.
  if (locks_eeprom(request) && !request.confirmed &&
      !confirm(fmt::format(
          "Lock the EEPROM of {}? Only a power cycle unlocks it.",
          request.id == KV_BROADCAST_ID ? "every servo" : fmt::format("servo {}", request.id)))) {
    return report.fail({"lock not confirmed; nothing sent"});
  }
  // No servo answers a broadcast, so there is nothing to judge the write by: "confirmed_by" is
  // null and the function returns before write_judged.
  if (request.id == KV_BROADCAST_ID) {
    document["confirmed_by"] = nullptr;
    return broadcast(
        port, request.rates, what,
        [&] { return port.write(request.id, reg.address, reg.size, request.value); }, report);
  }
  const WriteVerdict verdict = write_judged(port, request.id, reg, request.value);
  // Merged before the result is tested, so a failed write also reports the facts found.
  document.update(verdict.facts);
  if (!verdict.done) return report.fail(verdict.problem);
  report.say(verdict.said);
  // The status is optional, and without one nothing is noted about the servo.
  if (verdict.status) note_status(report, request.id, *verdict.status);
  return Exit::kDone;
}

// Needs no port, since the listing does not come from a servo.
Exit run(const ListRegisters &, Report &report) {
  report.table("registers", control_table_listing());
  return Exit::kDone;
}

}  // namespace servo_bus
