#include <windows.h>

#include <csignal>

#include "terminal.h"
#include "terminal_system.h"

namespace servo_bus {

namespace {

// Set with the flag, so that a wait for keys ends at once.
HANDLE stop_event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Runs on a thread of its own, which the system starts for the event. Ctrl+C and Ctrl+Break
// only raise the flag. When the console closes or the session ends, the system ends the
// process as soon as this returns: it never returns, and the process ends the normal way once
// the command has (the system waits some seconds for that).
BOOL WINAPI on_console_event(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  raise_stop_flag(interrupt ? SIGINT : SIGTERM);
  SetEvent(stop_event());
  if (interrupt) return TRUE;
  Sleep(INFINITE);
  return TRUE;
}

// The mode of the console behind a standard handle, as the program found it; restored when
// the program ends.
class ConsoleMode {
 public:
  explicit ConsoleMode(DWORD standard_handle) : handle_(GetStdHandle(standard_handle)) {
    console_ = GetConsoleMode(handle_, &saved_) != FALSE;
  }
  ~ConsoleMode() {
    if (changed_) SetConsoleMode(handle_, saved_);
  }
  ConsoleMode(const ConsoleMode &) = delete;
  ConsoleMode &operator=(const ConsoleMode &) = delete;

  bool is_console() const { return console_; }
  HANDLE handle() const { return handle_; }
  // The saved mode with `on` added and `off` taken away; false when the console refuses it.
  bool change(DWORD on, DWORD off) {
    if (!console_ || SetConsoleMode(handle_, (saved_ | on) & ~off) == FALSE) return false;
    changed_ = true;
    return true;
  }

 private:
  HANDLE handle_;
  DWORD saved_ = 0;
  bool console_ = false;
  bool changed_ = false;
};

// Whether the console behind `mode` now takes escape codes; asked once per handle.
bool takes_escape_codes(ConsoleMode &mode) {
  return mode.change(ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0);
}

}  // namespace

void open_missing_standard_streams() {}

void catch_stop_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool stdin_is_terminal() {
  static const ConsoleMode input(STD_INPUT_HANDLE);
  return input.is_console();
}

bool stdout_is_terminal() {
  static ConsoleMode output(STD_OUTPUT_HANDLE);
  static const bool escape_codes = takes_escape_codes(output);
  return escape_codes;
}

bool stderr_is_terminal() {
  static ConsoleMode errors(STD_ERROR_HANDLE);
  static const bool escape_codes = takes_escape_codes(errors);
  return escape_codes;
}

struct Keyboard::Keys {
  ConsoleMode input{STD_INPUT_HANDLE};  // restored at the end
  bool open = false;                    // keys can still come
};

// Keys one by one without echo; Ctrl+C still raises its event (processed input).
Keyboard::Keyboard(bool redrawn) : keys_(std::make_unique<Keys>()) {
  keys_->open = redrawn && keys_->input.change(ENABLE_PROCESSED_INPUT,
                                               ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
}

Keyboard::~Keyboard() = default;

bool Keyboard::listening() const { return keys_->open; }

Keyboard::Woken Keyboard::wait_for_key(std::chrono::milliseconds longest) {
  // Without a keyboard, only the stop event ends the wait early.
  const HANDLE events[] = {stop_event(), keys_->input.handle()};
  const DWORD woken = WaitForMultipleObjects(keys_->open ? 2 : 1, events, FALSE,
                                             static_cast<DWORD>(longest.count()));
  if (woken == WAIT_TIMEOUT || woken == WAIT_FAILED) return Woken::kDeadline;
  if (woken != WAIT_OBJECT_0 + 1) return Woken::kOther;  // the stop event
  INPUT_RECORD records[16];
  DWORD count = 0;
  if (ReadConsoleInputW(keys_->input.handle(), records, 16, &count) == FALSE) {
    keys_->open = false;  // input closed
    return Woken::kOther;
  }
  for (DWORD i = 0; i < count; ++i) {
    const KEY_EVENT_RECORD &key = records[i].Event.KeyEvent;
    if (records[i].EventType == KEY_EVENT && key.bKeyDown && is_quit_key(key.uChar.UnicodeChar)) {
      return Woken::kQuitKey;
    }
  }
  return Woken::kOther;
}

}  // namespace servo_bus
