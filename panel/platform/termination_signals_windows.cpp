#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <atomic>

#include "termination_signals.h"

namespace platform {
namespace {

// Set once, before any event can come; the window outlives the event loop.
QWidget *window_to_close = nullptr;
std::atomic<bool> close_asked{false};

// Windows ends the process as soon as WM_ENDSESSION returns, so the window closes (torque
// off, port closed) while the message is handled. WM_QUERYENDSESSION only asks: another
// program may still cancel the log-off, so the panel keeps running until WM_ENDSESSION.
class SessionEnd final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    const MSG *msg = static_cast<const MSG *>(message);
    if (type == "windows_generic_MSG" && msg->message == WM_ENDSESSION && msg->wParam != FALSE &&
        !close_asked.exchange(true)) {
      window_to_close->close();
    }
    return false;
  }
};

// Runs on a thread of its own, which the system starts for the event: the window closes on
// its own thread. Ctrl+C and Ctrl+Break close it once; a second one ends the process the
// default way, for a program that no longer responds. When the console itself closes, the
// system ends the process once this returns, so it waits for the window to have closed.
BOOL WINAPI on_console_event(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (!interrupt && event != CTRL_CLOSE_EVENT) return FALSE;
  if (close_asked.exchange(true)) return interrupt ? FALSE : TRUE;
  QMetaObject::invokeMethod(window_to_close, "close",
                            interrupt ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
  return TRUE;
}

}  // namespace

void close_on_termination_signals(QWidget &window) {
  window_to_close = &window;
  static SessionEnd session_end;
  QCoreApplication::instance()->installNativeEventFilter(&session_end);
  // A window program has no console of its own: started from one, it takes part in that
  // console's Ctrl+C, Ctrl+Break and closing, as a console program would.
  AttachConsole(ATTACH_PARENT_PROCESS);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace platform
