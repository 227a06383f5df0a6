// Per-servo tables of the panel, indexed by servo id 1 to 5; index 0 is unused.
#pragma once

#include <array>

inline constexpr int kServoCount = 5;

template <typename T>
using PerServo = std::array<T, kServoCount + 1>;
