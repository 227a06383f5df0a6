// servo-bus ping, set-id, set-baud and reset
#include <fmt/format.h>

#include <array>

#include "baud_rates.h"
#include "broadcast.h"
#include "commands.h"
#include "delivery.h"
#include "error_words.h"
#include "scan.h"
#include "status_return_level.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

// A write that changes how the servo is reached may be answered the old way, the new way
// (which reads as a corrupt answer) or not at all; only a refusal or a lost bus is known
// to have failed.
bool refused(const Outcome &outcome) {
  constexpr std::uint16_t kRefusals = KV_STATUS_RANGE | KV_STATUS_CHECKSUM | KV_STATUS_INSTRUCTION |
                                      KV_ERR_ARGUMENT | KV_ERR_LINK_DOWN | KV_ERR_TRANSMIT;
  // KV_ERR_TIMEOUT or KV_ERR_CORRUPT alone gives false, so the caller goes on to ping for the
  // servo at its new id or rate. An ok outcome is no refusal either, whatever status bits its word
  // carries.
  return !outcome.ok && (outcome.word & kRefusals) != 0;
}

// A corrupt answer counts as one: two servos on the same id talk over each other and garble the
// ping, and that id is just as taken. With a plain time-out the id passes as free.
bool answers(const Identity &identity) {
  return identity.ping.ok || (identity.ping.word & KV_ERR_CORRUPT) != 0;
}

// Refuses a move onto `id` at `baud`, where `in_the_way` answers.
Exit refuse_taken(Report &report, std::uint8_t id, std::uint32_t baud, const Identity &in_the_way) {
  // A ping that is not ok got past answers() by its corrupt bit, hence the garbled wording.
  // Testing the model alone is enough to dereference the firmware too, as ServoPort sets both or
  // neither.
  const std::string who = !in_the_way.ping.ok ? "garbled answers come from it (two servos on it?)"
                          : in_the_way.model
                              ? fmt::format("servo {} answers there (model {}, firmware {})", id,
                                            *in_the_way.model, *in_the_way.firmware)
                              : fmt::format("servo {} answers there", id);
  return report.fail(
      {fmt::format("id {} is taken at {} baud: {}; nothing written", id, baud, who),
       fmt::format("give that servo another id first (servo-bus --baud {} set-id {} NEW), or "
                   "choose an id that servo-bus --baud {} scan does not list",
                   baud, id, baud)});
}

// A write of `value` to `reg` (`what`) that servo `id` refused (`outcome`) or did not take
// (`evidence`: "it still answers as id 3"), said with its EEPROM lock where that is the reason.
Exit fail_write(ServoPort &port, Report &report, std::uint8_t id, const sr::Register &reg,
                std::uint16_t value, const std::string &what, const Outcome &outcome,
                const std::string &evidence) {
  // Recorded ahead of the three ways out, so that the JSON has the word even where the message
  // gives a lock or the evidence instead.
  report.document()["error_word"] = outcome.word;
  if (const auto locked = locked_eeprom(port, id, reg, value)) {
    return report.fail({fmt::format("servo {} did not take {}: {}", id, what, *locked)});
  }
  // Evidence comes from a later ping and says more than an error word; callers pass "" where the
  // write itself was refused, and the word is then all there is to tell.
  if (!evidence.empty())
    return report.fail({fmt::format("servo {} did not take {}: {}", id, what, evidence)});
  return report.fail(fmt::format("servo {}: write of {}", id, what), outcome.word);
}

}  // namespace

// The JSON gets the whole word, but "errors" only the servo's own status bits, without those of
// the library.
void note_status(Report &report, std::uint8_t id, std::uint16_t word) {
  report.document()["error_word"] = word;
  report.document()["errors"] = status_bits(static_cast<std::uint8_t>(word & KV_ERR_STATUS_MASK));
  note_alarms(report, id, word);
}

// Takes the word of a successful answer too: a servo can answer a ping and still report an alarm
// in its status bits. With none of them set, nothing is reported.
void note_alarms(Report &report, std::uint8_t id, std::uint16_t word) {
  const auto status = static_cast<std::uint8_t>(word & KV_ERR_STATUS_MASK);
  if (status == 0) return;
  report.problem({fmt::format("servo {} reports: {}", id, status_bit_names(status))});
  for (const std::string &step : alarm_steps(id, status)) report.hint(step);
}

// One id and several are reported differently. A single silent servo fails at once with its own
// error word; among several, each silent one is noted as a problem and the loop goes on, so that 2
// silent out of 5 end as "2 of 5 servos did not answer".
Exit run(ServoPort &port, const Ping &request, Report &report) {
  std::vector<FoundServo> found;
  Json silent = Json::array();
  // Read only when `silent` has an entry, by which time a real failure has replaced this starting
  // value.
  Outcome last_failure{.ok = true, .word = 0};
  for (const std::uint8_t id : request.ids) {
    if (should_stop()) break;
    const Identity identity = port.identify(id);
    if (identity.ping.ok) {
      found.push_back({id, port.baud(), identity});
      note_alarms(report, id, identity.ping.word);
      continue;
    }
    silent.push_back(id);
    last_failure = identity.ping;
    if (request.ids.size() == 1) {
      report.document()["id"] = id;
      return report.fail(fmt::format("servo {} at {} baud", id, port.baud()), identity.ping.word);
    }
    report.problem(fmt::format("servo {} at {} baud", id, port.baud()), identity.ping.word);
  }
  // A single servo that failed has returned above, so `found` can be empty here only if
  // should_stop() ended the loop before its ping.
  if (request.ids.size() == 1) {
    if (!found.empty()) report.row("servo", found_servos_table(found));
    return Exit::kDone;
  }
  if (report.json() || !found.empty()) report.table("servos", found_servos_table(found));
  report.document()["silent"] = silent;
  if (!silent.empty()) {
    // One word stands for all the silent servos, that of the last; the others were reported one by
    // one in the loop.
    report.document()["error_word"] = last_failure.word;
    return report.fail(
        {fmt::format("{} of {} servos did not answer", silent.size(), request.ids.size())});
  }
  return Exit::kDone;
}

// Everything that can rule the move out is asked before the write, and the result is judged by
// pings rather than by the write's own answer. For 3 to 7: the level of 3, a look for a servo at
// 7, the write to 3, a ping to 7 and, if that fails, one to 3.
Exit run(ServoPort &port, const SetId &request, Report &report) {
  Json &document = report.document();
  document["old_id"] = request.old_id;
  document["new_id"] = request.new_id;
  // Serves twice: no level means that the servo cannot be reached at its old id, and a level tells
  // whether the write can expect a status.
  const AnswerLevel level = port.answer_level(request.old_id);
  if (!level.level) {
    return report.fail(fmt::format("servo {} at {} baud", request.old_id, port.baud()),
                       level.outcome.word);
  }
  // Has to come before the write: afterwards two servos would share the id, and neither could be
  // addressed alone to undo it.
  const Identity in_the_way = port.identify(request.new_id);
  if (answers(in_the_way)) return refuse_taken(report, request.new_id, port.baud(), in_the_way);
  const sr::Register &reg = *sr::register_at(sr::kId);
  const std::string what = fmt::format("id = {}", request.new_id);
  const Outcome written =
      port.write(request.old_id, sr::kId, 1, request.new_id, status_at(*level.level));
  if (refused(written))
    return fail_write(port, report, request.old_id, reg, request.new_id, what, written, "");
  // Asked even when the write timed out, since the servo may have taken the new id without its
  // answer arriving.
  const Outcome confirmed = port.ping(request.new_id);
  if (confirmed.ok) {
    report.say(fmt::format("servo {} now answers as id {}", request.old_id, request.new_id));
    return Exit::kDone;
  }
  // An answer at the old id proves that the write had no effect. The outcome handed on is that of
  // the ping to the new id, so its word becomes the "error_word".
  if (port.ping(request.old_id).ok) {
    return fail_write(port, report, request.old_id, reg, request.new_id, what, confirmed,
                      fmt::format("it still answers as id {}", request.old_id));
  }
  return report.fail(fmt::format("servo {} does not answer as id {} after the write, nor as id {}",
                                 request.old_id, request.new_id, request.old_id),
                     confirmed.word);
}

// The write goes out at the old rate, and the port follows the servo to the new one only
// afterwards. Before it, the new rate is searched for another servo with this id; after it, a ping
// at the new rate, then one at the old, shows where the servo is.
Exit run(ServoPort &port, const SetBaud &request, Report &report) {
  // Kept apart from request.rate: this is the rate the register value gives the servo, the other
  // is what the port is set to.
  const std::uint32_t servo_rate = sr::baud_rate(request.register_value);
  const std::uint32_t old_rate = port.baud();
  Json &document = report.document();
  document["id"] = request.id;
  document["old_baud"] = old_rate;
  document["baud"] = request.rate;
  document["register_value"] = request.register_value;
  document["servo_baud"] = servo_rate;
  const AnswerLevel level = port.answer_level(request.id);
  if (!level.level) {
    return report.fail(fmt::format("servo {} at {} baud", request.id, old_rate),
                       level.outcome.word);
  }
  // The servo's own rate, where it answers reads; otherwise the line's.
  std::array<std::uint8_t, 1> current{};
  // A servo that answers only pings is not asked, as the read could only time out; own_rate then
  // falls back on the line's rate.
  const bool readable =
      *level.level != kAnswersPings && port.read(request.id, sr::kBaudRate, current).ok;
  if (readable && current[0] == request.register_value) {
    report.say(fmt::format("servo {} already runs at {} baud (baud_rate = {}); nothing written",
                           request.id, servo_rate, request.register_value));
    return Exit::kDone;
  }
  // Where the servo itself answers at the new rate, no other one can be told from it there.
  const std::uint32_t own_rate = readable ? sr::baud_rate(current[0]) : old_rate;
  // Skipped when the servo already answers at the requested rate, since it would be taken for a
  // stranger in its own way.
  if (!sr::within_tolerance(request.rate, own_rate)) {
    if (!port.set_baud(request.rate)) {
      return report.fail({fmt::format("the port refused {} baud; nothing written", request.rate)});
    }
    const Identity in_the_way = port.identify(request.id);
    // Back to the old rate before the search result is even looked at: the servo still listens
    // there, and the write below must reach it.
    if (!port.set_baud(old_rate)) {
      return report.fail(
          {fmt::format("the port refused {} baud again; nothing written", old_rate)});
    }
    if (answers(in_the_way)) return refuse_taken(report, request.id, request.rate, in_the_way);
  }
  // Awaited at every level: the library waits for the status (or its time-out), by which
  // time the request has left at the old rate.
  const sr::Register &reg = *sr::register_at(sr::kBaudRate);
  const std::string what = fmt::format("baud_rate = {}", request.register_value);
  const Outcome written = port.write(request.id, sr::kBaudRate, 1, request.register_value);
  if (refused(written))
    return fail_write(port, report, request.id, reg, request.register_value, what, written, "");
  if (!port.set_baud(request.rate)) {
    return report.fail({fmt::format("the port refused {} baud; the servo may now run at {} baud",
                                    request.rate, servo_rate)});
  }
  // Decides the matter whatever the write returned, as its status may have been lost in the change
  // of rate.
  const Outcome found = port.ping(request.id);
  if (found.ok) {
    report.say(fmt::format("servo {} now runs at {} baud (baud_rate = {}); found again at {} baud",
                           request.id, servo_rate, request.register_value, request.rate));
    return Exit::kDone;
  }
  // The ping is tried only if the port did go back. It then stays at the old rate, where the servo
  // answers, so fail_write can still reach it to look for an EEPROM lock.
  if (port.set_baud(old_rate) && port.ping(request.id).ok) {
    return fail_write(port, report, request.id, reg, request.register_value, what, found,
                      fmt::format("it still answers at {} baud", old_rate));
  }
  return report.fail(
      fmt::format("servo {} does not answer at {} baud after the write", request.id, request.rate),
      found.word);
}

Exit run(ServoPort &port, const Reset &request, Report &report) {
  const bool everyone = request.id == KV_BROADCAST_ID;
  const std::string who = everyone ? "every servo" : fmt::format("servo {}", request.id);
  report.document()["id"] = request.id;
  // The question is asked only without prior confirmation, and before anything goes out on the
  // bus.
  if (!request.confirmed && !confirm(fmt::format("Reset {} to its factory settings?", who))) {
    return report.fail({"reset not confirmed; nothing sent"});
  }
  const std::uint32_t factory_rate =
      sr::baud_rate(static_cast<std::uint8_t>(sr::register_at(sr::kBaudRate)->initial));
  // No servo answers a broadcast, so there is no level to ask for and no status to wait for;
  // broadcast() is given the rates and the call to make.
  if (everyone) {
    const Exit sent = broadcast(
        port, request.rates, "factory reset", [&] { return port.reset(request.id); }, report);
    report.say(fmt::format("the servos reset are back at the factory rate, {} baud", factory_rate));
    return sent;
  }
  const AnswerLevel level = port.answer_level(request.id);
  if (!level.level) {
    return report.fail(fmt::format("{} at {} baud", who, port.baud()), level.outcome.word);
  }
  const Outcome outcome = port.reset(request.id, status_at(*level.level));
  if (!outcome.ok) return report.fail(fmt::format("{}: factory reset", who), outcome.word);
  const std::string back = fmt::format("back at the factory rate, {} baud", factory_rate);
  // Only a servo that answers everything has confirmed the reset; for the lower levels the message
  // says that it was merely sent.
  report.say(*level.level == kAnswersEverything
                 ? fmt::format("{}: factory reset; {}", who, back)
                 : fmt::format("{}: factory reset sent, unconfirmed: {}; a servo reset is {}", who,
                               level_words(*level.level), back));
  // The port itself stays at its present rate, so the hint is needed only where the factory rate
  // is too far from it for the servo to be heard.
  if (!sr::within_tolerance(port.baud(), factory_rate)) {
    report.hint(
        fmt::format("servo-bus --baud {} ping {} finds it there", factory_rate, request.id));
  }
  return Exit::kDone;
}

}  // namespace servo_bus
