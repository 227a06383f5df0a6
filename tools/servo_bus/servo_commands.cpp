// servo-bus ping, set-id, set-baud and reset
#include <fmt/format.h>

#include "baud_rates.h"
#include "commands.h"
#include "error_words.h"
#include "scan.h"
#include "terminal.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

// A write that changes how the servo is reached may be answered the old way, the new way
// (which reads as a corrupt answer) or not at all; only a refusal or a lost bus is known
// to have failed.
bool refused(const Outcome &outcome) {
  constexpr std::uint16_t kRefusals = KV_STATUS_RANGE | KV_STATUS_CHECKSUM | KV_STATUS_INSTRUCTION |
                                      KV_ERR_ARGUMENT | KV_ERR_LINK_DOWN | KV_ERR_TRANSMIT;
  return !outcome.ok && (outcome.word & kRefusals) != 0;
}

}  // namespace

void note_status(Report &report, std::uint8_t id, std::uint16_t word) {
  const auto status = static_cast<std::uint8_t>(word & KV_ERR_STATUS_MASK);
  report.document()["error_word"] = word;
  report.document()["errors"] = status_bits(status);
  if (status != 0) report.say(fmt::format("servo {} reports: {}", id, status_bit_names(status)));
}

Exit run(ServoPort &port, const Ping &request, Report &report) {
  const Identity identity = port.identify(request.id);
  if (!identity.ping.ok) {
    report.document()["id"] = request.id;
    return report.fail(fmt::format("servo {} at {} baud", request.id, port.baud()),
                       identity.ping.word);
  }
  report.row("servo", found_servos_table({{request.id, port.baud(), identity}}));
  return Exit::kDone;
}

Exit run(ServoPort &port, const SetId &request, Report &report) {
  Json &document = report.document();
  document["old_id"] = request.old_id;
  document["new_id"] = request.new_id;
  const Outcome old_ping = port.ping(request.old_id);
  if (!old_ping.ok) return report.fail(fmt::format("servo {}", request.old_id), old_ping.word);
  const Outcome new_ping = port.ping(request.new_id);
  if (new_ping.ok || (new_ping.word & KV_ERR_CORRUPT) != 0) {
    return report.fail(fmt::format(
        "id {} is taken: something already answers to it; nothing written", request.new_id));
  }
  const Outcome written = port.write(request.old_id, sr::kId, 1, request.new_id);
  if (refused(written)) {
    return report.fail(fmt::format("servo {}: write of id {}", request.old_id, request.new_id),
                       written.word);
  }
  const Outcome confirmed = port.ping(request.new_id);
  if (!confirmed.ok) {
    return report.fail(fmt::format("servo {} does not answer as id {} after the write",
                                   request.old_id, request.new_id),
                       confirmed.word);
  }
  report.say(fmt::format("servo {} now answers as id {}", request.old_id, request.new_id));
  return Exit::kDone;
}

Exit run(ServoPort &port, const SetBaud &request, Report &report) {
  const std::uint32_t servo_rate = sr::baud_rate(request.register_value);
  const std::uint32_t old_rate = port.baud();
  Json &document = report.document();
  document["id"] = request.id;
  document["old_baud"] = old_rate;
  document["baud"] = request.rate;
  document["register_value"] = request.register_value;
  document["servo_baud"] = servo_rate;
  const Outcome pinged = port.ping(request.id);
  if (!pinged.ok) {
    return report.fail(fmt::format("servo {} at {} baud", request.id, old_rate), pinged.word);
  }
  const Outcome written = port.write(request.id, sr::kBaudRate, 1, request.register_value);
  if (refused(written)) {
    return report.fail(
        fmt::format("servo {}: write of baud_rate = {}", request.id, request.register_value),
        written.word);
  }
  if (!port.set_baud(request.rate)) {
    return report.fail(fmt::format("the port refused {} baud; the servo may now run at {} baud",
                                   request.rate, servo_rate));
  }
  const Outcome found = port.ping(request.id);
  if (!found.ok) {
    return report.fail(fmt::format("servo {} does not answer at {} baud after the write",
                                   request.id, request.rate),
                       found.word);
  }
  report.say(fmt::format("servo {} now runs at {} baud (baud_rate = {}); found again at {} baud",
                         request.id, servo_rate, request.register_value, request.rate));
  return Exit::kDone;
}

Exit run(ServoPort &port, const Reset &request, Report &report) {
  const bool everyone = request.id == KV_BROADCAST_ID;
  const std::string who = everyone ? "every servo" : fmt::format("servo {}", request.id);
  report.document()["id"] = request.id;
  if (!request.confirmed && !confirm(fmt::format("Reset {} to its factory settings?", who))) {
    return report.fail("reset not confirmed; nothing sent");
  }
  const Outcome outcome = port.reset(request.id);
  if (!outcome.ok) return report.fail(fmt::format("{}: factory reset", who), outcome.word);
  report.say(everyone ? "every servo: factory reset sent (no answer comes)"
                      : fmt::format("servo {}: factory reset", request.id));
  return Exit::kDone;
}

}  // namespace servo_bus
