#include <windows.h>
// windows.h first: ole2.h relies on it.
#include <ole2.h>

#include "program_end.h"

namespace platform {

void end_after_close() {
  // What the panel put on the clipboard is rendered there, as Qt's own teardown would do.
  OleFlushClipboard();
  ExitProcess(0);
}

}  // namespace platform
