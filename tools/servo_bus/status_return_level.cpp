/*
 * Maps a status return level to whether a request waits for its status, and to the phrases
 * messages use. The phrases sit in one table indexed by level, which every wording function
 * reaches through the same clamp.
 */
#include "status_return_level.h"

#include <fmt/format.h>

#include <algorithm>

namespace servo_bus {

namespace {

struct LevelWords {
  std::string_view reading;  // register 16 holding the level
  std::string_view answers;  // what a servo at the level answers
};

// At kAnswersPings, kAnswersReads and kAnswersEverything.
constexpr LevelWords kLevelWords[] = {
    {"answers ping only", "answers pings only"},
    {"answers ping and read", "answers pings and reads only"},
    {"answers every instruction", "answers every instruction"},
};

// Keeps the index within the three entries of kLevelWords: 0 to 2 pass unchanged, a register byte
// of 7 becomes 2.
std::uint8_t known(std::uint8_t level) { return std::min(level, kAnswersEverything); }

}  // namespace

Status status_at(std::uint8_t level) {
  return level == kAnswersEverything ? Status::kAwaited : Status::kNotAwaited;
}

std::string_view what_it_answers(std::uint8_t level) { return kLevelWords[known(level)].answers; }

std::string level_words(std::uint8_t level) {
  return fmt::format("at status return level {} the servo {}", known(level),
                     what_it_answers(level));
}

std::string_view level_reading(std::uint8_t level) { return kLevelWords[known(level)].reading; }

}  // namespace servo_bus
