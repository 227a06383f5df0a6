// The system's default beep.
#pragma once

namespace platform {

using BeepAction = void (*)();

// Gives the system's default beep, or runs the action set by set_beep_action.
void beep();

// Replaces what beep() does (tests count beeps with it); returns the action it replaces.
BeepAction set_beep_action(BeepAction action);

// The platform's own default beep, one implementation file per operating system.
void system_beep();

}  // namespace platform
