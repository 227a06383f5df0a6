// The bytes an answer goes out as, once the injected faults have had their way.
#pragma once

#include <cstdint>
#include <vector>

#include "bus_state.h"
#include "instructions.h"

namespace vsb {

// Nothing for a silent servo; otherwise the noise, then the status packet (its checksum
// inverted for a servo set to corrupt it).
std::vector<std::uint8_t> answer_bytes(const Answer &answer, const Faults &faults);

}  // namespace vsb
