/*
 * Implements the default beep with MessageBeep, which returns before the sound ends.
 */
#include <windows.h>

#include "beep.h"

namespace platform {

void system_beep() { MessageBeep(MB_OK); }

}  // namespace platform
