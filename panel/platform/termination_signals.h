// Ending the program from outside the window the same way as closing it by hand.
#pragma once

class QWidget;

namespace platform {

// From now on SIGINT, SIGTERM and SIGHUP (the terminal that started the panel closed) close
// `window` from its event loop, so that its close handling runs as if the user had closed it. A second signal of the same kind ends the
// process the default way, for a program that no longer responds. On Windows the same holds
// for the end of the session (WM_ENDSESSION) and for a console's Ctrl+C, Ctrl+Break and
// closing.
void close_on_termination_signals(QWidget &window);

}  // namespace platform
