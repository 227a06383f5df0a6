// Between the common half of the terminal (terminal.cpp) and each system's half
// (terminal_posix.cpp, terminal_windows.cpp), beyond what terminal.h declares.
#pragma once

namespace servo_bus {

// Raises the stop flag for signal `number`, unless a stop signal came before; safe in a
// signal handler.
void raise_stop_flag(int number);

// Whether `key` ends a watch: q or Q.
bool is_quit_key(char32_t key);

}  // namespace servo_bus
