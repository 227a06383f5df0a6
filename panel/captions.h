// The texts the panel shows at run time; the form holds the same ones as start values.
#pragma once

#include <QString>

#include <cstdint>

namespace captions {

inline constexpr char open_button[] = "open";
inline constexpr char close_button[] = "close";
inline constexpr char unknown_position[] = "present position:?";
inline constexpr char no_position[] = "present position:-";

// "present position:" and the position in decimal.
QString position(std::uint16_t value);

// "read errstat:$" or "write errstat:$" and the error word as four upper-case hex digits.
QString read_error(std::uint16_t error_word);
QString write_error(std::uint16_t error_word);

}  // namespace captions
