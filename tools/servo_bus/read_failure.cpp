/*
 * Explains a failed read, starting from the words for its error. After a time-out it also asks the
 * servo for its answer level, so calling it can put more traffic on the line; the reply then
 * replaces the general advice.
 */
#include "read_failure.h"

#include <fmt/format.h>

#include "error_words.h"
#include "status_return_level.h"

namespace servo_bus {

std::string read_words(std::uint8_t first, std::uint8_t count) {
  return fmt::format("read of {} byte{} from register {}", count, count == 1 ? "" : "s", first);
}

Problem read_failure(ServoPort &port, std::uint8_t id, std::uint8_t first, std::uint8_t count,
                     const Outcome &outcome) {
  Problem problem{
      fmt::format("servo {}: {}: {}", id, read_words(first, count), error_words(outcome.word)),
      next_step(outcome.word)};
  if ((outcome.word & KV_ERR_TIMEOUT) == 0) return problem;
  // Asked once the read's answer can no longer come: a servo that answers nothing keeps the
  // hint for the id and the rate.
  const AnswerLevel level = port.answer_level(id);
  // No level means the servo did not tell, so the first advice stands.
  if (!level.level) return problem;
  if (*level.level == kAnswersPings) {
    problem.what += "; " + level_words(kAnswersPings);
    problem.next_step =
        fmt::format("servo-bus write {} status_return_level 1 makes it answer reads", id);
  } else {
    // A servo set to answer reads points to timing or a lost packet, so the advice turns to the
    // adapter's latency.
    problem.what += fmt::format(
        "; the servo answers reads (status return level {}): its answer came late, or was lost",
        *level.level);
    problem.next_step =
        "behind a slow USB adapter add --extra-time of at least its latency timer in ms (20 for "
        "the factory 16 ms), or lower the timer";
  }
  return problem;
}

}  // namespace servo_bus
