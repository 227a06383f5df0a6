#include "program_end.h"

namespace platform {

void end_after_close() {}

}  // namespace platform
