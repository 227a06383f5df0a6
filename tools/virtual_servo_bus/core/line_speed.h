// The line's speed as the client set it on the terminal, custom rates included.
#pragma once

#include <cstdint>

namespace vsb {

// The output speed of the terminal behind `fd` (either end of a pseudo-terminal), or 0 when
// it cannot be read.
std::uint32_t line_speed(int fd);

}  // namespace vsb
