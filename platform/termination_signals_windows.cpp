#include "termination_signals.h"

namespace platform {

// A Windows program with a window is asked to end through that window (WM_CLOSE, or
// WM_QUERYENDSESSION at log-off), which already runs its close handling.
void close_on_termination_signals(QWidget &) {}

}  // namespace platform
