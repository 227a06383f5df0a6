/*
 * Sends beep() through a replaceable function pointer that starts as the platform's own beep.
 */
#include "beep.h"

namespace platform {
namespace {
BeepAction current_action = system_beep;
}

void beep() { current_action(); }

BeepAction set_beep_action(BeepAction action) {
  const BeepAction previous = current_action;
  current_action = action;
  return previous;
}

}  // namespace platform
