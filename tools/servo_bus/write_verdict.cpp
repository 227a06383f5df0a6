/*
 * Sends one register write through deliver_write and turns how it ended into a WriteVerdict. The
 * verdict starts out as done, and the switch fills in the sentence and the facts for each outcome.
 * Failures leave through one lambda that clears done and attaches the problem; an unconfirmed
 * write still counts as done.
 */
#include "write_verdict.h"

#include <fmt/format.h>

#include "delivery.h"
#include "error_words.h"
#include "register_words.h"
#include "status_return_level.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

}  // namespace

WriteVerdict write_judged(ServoPort &port, std::uint8_t id, const sr::Register &reg,
                          std::uint16_t value) {
  const Delivery delivery = deliver_write(port, id, reg, value);
  const std::string servo = fmt::format("servo {}", id);
  const std::string what = assignment(reg, value);
  WriteVerdict verdict{
      .done = true, .said = "", .problem = {}, .facts = Json::object(), .status = std::nullopt};
  // Null when nothing was sent, so a reader of the JSON does not take delivery.level for the
  // servo's level.
  verdict.facts["status_return_level"] =
      delivery.how == Delivery::kNotSent ? Json(nullptr) : Json(delivery.level);
  verdict.facts["confirmed_by"] = nullptr;
  // Returns a copy of the verdict as it stands, so facts have to be set before this is called.
  const auto failed = [&](Problem problem) {
    verdict.done = false;
    verdict.problem = std::move(problem);
    return verdict;
  };
  switch (delivery.how) {
    case Delivery::kAnswered:
      verdict.facts["confirmed_by"] = "status";
      verdict.said = fmt::format("{}: {}", servo, what);
      verdict.status = delivery.outcome.word;
      return verdict;
    case Delivery::kReadBack:
      verdict.facts["confirmed_by"] = "read-back";
      // Setting the level to kAnswersPings gets its own wording: what the servo answers from now
      // on, instead of why no status came.
      if (reg.address == sr::kStatusReturnLevel && value == kAnswersPings) {
        verdict.said = fmt::format("{}: {}, confirmed: it now {}", servo, what,
                                   what_it_answers(kAnswersPings));
      } else {
        verdict.said = fmt::format("{}: {}, confirmed by reading it back ({})", servo, what,
                                   delivery.level == kAnswersEverything
                                       ? "no status came"
                                       : "no status: " + level_words(delivery.level));
      }
      return verdict;
    // confirmed_by stays null here, which is how the JSON tells this case from a confirmed write.
    case Delivery::kUnconfirmed:
      verdict.said =
          fmt::format("{}: {} sent, unconfirmed: {}", servo, what, level_words(delivery.level));
      return verdict;
    case Delivery::kNotTaken: {
      // Relies on deliver_write having filled read_back for this outcome.
      verdict.facts["read_back"] = *delivery.read_back;
      const auto locked = locked_eeprom(port, id, reg, value);
      return failed({fmt::format("{} did not take {}: it reads back {}{}", servo, what,
                                 *delivery.read_back, locked ? "; " + *locked : "")});
    }
    case Delivery::kNotSent:
      verdict.facts["error_word"] = delivery.outcome.word;
      return failed({fmt::format("{} at {} baud: {}; nothing written", servo, port.baud(),
                                 error_words(delivery.outcome.word)),
                     next_step(delivery.outcome.word)});
    case Delivery::kFailed:
      break;
  }
  const std::uint16_t word = delivery.outcome.word;
  verdict.facts["error_word"] = word;
  // A range error may come from a locked EEPROM, so that is looked into first; without a lock the
  // general wording below applies.
  if ((word & KV_STATUS_RANGE) != 0) {
    if (const auto locked = locked_eeprom(port, id, reg, value)) {
      return failed({fmt::format("{} refused {}: {}", servo, what, *locked)});
    }
  }
  const std::string words = error_words(word);
  return failed({fmt::format("{}: write of {}: {}", servo, what, words), next_step(word)});
}

}  // namespace servo_bus
