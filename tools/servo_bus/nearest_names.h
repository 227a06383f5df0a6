// Near misses: which known names a mistyped one probably meant.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace servo_bus {

// The names within two edits of `text` (a swap of neighbours counts as one; case does not
// count), the nearest first; failing that, the names that contain it.
std::vector<std::string_view> nearest_names(std::string_view text,
                                            std::span<const std::string> names);

// "; did you mean goal_position?" (or "moving_speed or present_speed?"); "" when nothing is
// near.
std::string did_you_mean(std::string_view text, std::span<const std::string> names);

}  // namespace servo_bus
