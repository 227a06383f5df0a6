// servo-bus read, write and dump
#include <fmt/format.h>

#include <vector>

#include "commands.h"
#include "register_rows.h"
#include "register_words.h"

namespace servo_bus {

namespace {

// Reads `count` bytes from `address` on and shows the registers in them.
Exit read_and_show(ServoPort &port, std::uint8_t id, std::uint8_t address, std::uint8_t count,
                   bool with_loose_bytes, Report &report) {
  std::vector<std::uint8_t> bytes(count);
  Json &document = report.document();
  document["id"] = id;
  document["address"] = address;
  document["count"] = count;
  const Outcome outcome = port.read(id, address, bytes);
  if (!outcome.ok) {
    return report.fail(fmt::format("servo {}: read of {} byte{} from register {}", id, count,
                                   count == 1 ? "" : "s", address),
                       outcome.word);
  }
  document["bytes"] = bytes;
  report.table("registers", register_table(address, bytes, with_loose_bytes));
  note_status(report, id, outcome.word);
  return Exit::kDone;
}

}  // namespace

Exit run(ServoPort &port, const Read &request, Report &report) {
  return read_and_show(port, request.id, request.address, request.count, true, report);
}

Exit run(ServoPort &port, const Dump &request, Report &report) {
  return read_and_show(port, request.id, 0, servo_registers::kTableSize, false, report);
}

Exit run(ServoPort &port, const Write &request, Report &report) {
  const Register &reg = *request.reg;
  Json &document = report.document();
  document["id"] = request.id;
  document["register"] = register_json(reg, request.value);
  const Outcome outcome = port.write(request.id, reg.address, reg.size, request.value);
  const std::string what =
      fmt::format("{} = {} ({})", reg.name, request.value, meaning_of(reg, request.value));
  if (!outcome.ok) {
    return report.fail(fmt::format("servo {}: write of {}", request.id, what), outcome.word);
  }
  report.say(request.id == KV_BROADCAST_ID
                 ? fmt::format("every servo: {} (sent; no answer comes)", what)
                 : fmt::format("servo {}: {}", request.id, what));
  note_status(report, request.id, outcome.word);
  return Exit::kDone;
}

}  // namespace servo_bus
