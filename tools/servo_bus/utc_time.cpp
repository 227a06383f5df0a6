/*
 * Formats a moment in two parts, since time_t carries whole seconds here; the milliseconds are
 * zero-padded, 7 giving ".007".
 */
#include "utc_time.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace servo_bus {

std::string utc_time(std::chrono::system_clock::time_point at) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  return fmt::format("{:%FT%T}.{:03}Z", fmt::gmtime(std::chrono::system_clock::to_time_t(at)),
                     milliseconds);
}

}  // namespace servo_bus
