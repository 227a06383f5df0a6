// Ending with the parent: the parent hands down the read end of a pipe and keeps the write
// end; when the parent ends, however it ends (a signal, a crash, SIGKILL), the system closes
// the write end and the read end reaches its end.
#pragma once

#include <string>

namespace vsb {

// Watches `fd` on a thread of its own and raises SIGTERM in this process when it reaches its
// end (or fails), so that the program stops as on any stop signal. Empty once watching,
// otherwise why it cannot.
std::string end_with_parent(int fd);

}  // namespace vsb
