// What is left of the program once its window has closed.
#pragma once

namespace platform {

// Called once the window has closed the panel (torque off, port closed, library released).
// On Windows it ends the process there, with status 0 and text copied from the panel left on
// the clipboard: taking the window down is not waited for, since under Wine that waits for a
// window manager to confirm the window gone, up to 2 s (all of it where none runs). Elsewhere
// it returns, and the event loop ends the program through Qt's own teardown, which waits on
// nothing there and is where the sanitizers look for leaks.
void end_after_close();

}  // namespace platform
