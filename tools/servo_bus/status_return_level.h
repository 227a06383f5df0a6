// Status return levels (register 16): which instructions a servo answers, whether a request
// waits for its status, and the words for each level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "servo_port.h"

namespace servo_bus {

inline constexpr std::uint8_t kAnswersPings = 0;  // PING only
inline constexpr std::uint8_t kAnswersReads = 1;  // PING and READ
inline constexpr std::uint8_t kAnswersEverything = 2;

// Whether the status of a request waits: only a servo at level 2 answers every instruction.
Status status_at(std::uint8_t level);

// What a servo at `level` answers: "answers pings only"; above 2 as at 2.
std::string_view what_it_answers(std::uint8_t level);

// "at status return level 1 the servo answers pings and reads only"; above 2 as at 2.
std::string level_words(std::uint8_t level);

// Register 16 holding `level` (0 to 2), in words: "answers ping and read".
std::string_view level_reading(std::uint8_t level);

}  // namespace servo_bus
