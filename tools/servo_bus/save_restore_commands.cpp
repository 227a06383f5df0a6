// servo-bus save and restore
#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "commands.h"
#include "eeprom_file.h"
#include "read_failure.h"
#include "register_rows.h"
#include "write_verdict.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

using Eeprom = std::array<std::uint8_t, sr::kEepromEnd>;

// The EEPROM of servo `id`, in one read; the problem when it does not answer it.
std::optional<Problem> read_eeprom(ServoPort &port, std::uint8_t id, Eeprom &eeprom) {
  const Outcome outcome = port.read(id, 0, eeprom);
  if (outcome.ok) return std::nullopt;
  return read_failure(port, id, 0, static_cast<std::uint8_t>(eeprom.size()), outcome);
}

std::string plural(std::size_t count, const char *word) {
  return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

}  // namespace

Exit run(ServoPort &port, const Save &request, Report &report) {
  Json &document = report.document();
  document["id"] = request.id;
  document["file"] = request.file;
  Eeprom eeprom{};
  if (const auto problem = read_eeprom(port, request.id, eeprom)) return report.fail(*problem);
  const Json saved = eeprom_document(request.id, port.baud(), eeprom);
  document["saved"] = saved;
  const std::string text = saved.dump(2) + "\n";
  if (request.file == "-") {
    // In JSON output the copy under "saved" is already part of the document; printing the text too
    // would put two documents on standard output.
    if (!report.json()) print_out(text);
    return Exit::kDone;
  }
  // Opened after the read has succeeded, since truncating first would lose an earlier save when
  // the servo does not answer.
  std::ofstream file(request.file, std::ios::binary | std::ios::trunc);
  // The flush brings out a write error, such as a full disk, while it can still be reported.
  if (!(file << text) || !file.flush()) {
    return report.fail({fmt::format("cannot write {}: {}", request.file, std::strerror(errno))});
  }
  report.say(fmt::format("servo {}: {} saved to {}", request.id,
                         plural(saved["registers"].size(), "EEPROM register"), request.file));
  return Exit::kDone;
}

Exit run(ServoPort &port, const Restore &request, Report &report) {
  Json &document = report.document();
  document["id"] = request.id;
  document["file"] = request.file;
  Json written = Json::array();
  Json unchanged = Json::array();
  // What was written so far, and what needed no write, however the restore ends.
  const auto noted = [&] {
    document["written"] = written;
    document["unchanged"] = unchanged;
  };
  // The lists are copied into the document, not shared, so each way out after a change must call
  // this again. This first call gives a failure before the first write its two empty lists.
  noted();
  Eeprom eeprom{};
  if (const auto problem = read_eeprom(port, request.id, eeprom)) return report.fail(*problem);
  // The model comes out of the bytes just read, and is compared before the first write. A file
  // without a model skips the comparison.
  const std::uint16_t model = sr::value_in(*sr::register_at(sr::kModelNumber), 0, eeprom);
  if (request.model && *request.model != model) {
    return report.fail({fmt::format(
        "{} was saved from a servo of model {}, and servo {} is of model {}; nothing written",
        request.file == "-" ? "standard input" : request.file, *request.model, request.id, model)});
  }
  for (const Write &write : request.writes) {
    // Asked between writes, so a stop does not cut into one, and the lists tell how far the
    // restore got.
    if (should_stop()) {
      noted();
      return report.fail({fmt::format("restore interrupted after {} written",
                                      plural(written.size(), "register"))});
    }
    const Register &reg = *write.reg;
    // Compared with the bytes read before the first write; a register equal to its saved value
    // gets no write.
    if (sr::value_in(reg, 0, eeprom) == write.value) {
      unchanged.push_back(reg.name);
      continue;
    }
    // Goes to the servo named in the request; the id inside `write` is not used.
    const WriteVerdict verdict = write_judged(port, request.id, reg, write.value);
    if (!verdict.done) {
      noted();
      document.update(verdict.facts);
      Problem problem = verdict.problem;
      // A failure does not undo the earlier writes, so the message says how many were made.
      problem.what +=
          fmt::format("; restore stopped after {} written", plural(written.size(), "register"));
      return report.fail(problem);
    }
    Json entry = {{"register", register_json(reg, write.value)}};
    entry.update(verdict.facts);
    written.push_back(entry);
    report.say(verdict.said);
    if (verdict.status) note_alarms(report, request.id, *verdict.status);
  }
  noted();
  report.say(fmt::format("servo {}: {} written, {} held their saved value already", request.id,
                         plural(written.size(), "register"), unchanged.size()));
  return Exit::kDone;
}

}  // namespace servo_bus
