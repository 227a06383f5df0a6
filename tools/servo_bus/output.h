// Standard output, checked. Every write goes through here, so that a reader that went away
// (servo-bus watch | head) or a failed write (a full disk, /dev/full) ends every command the
// same way: the command stops at its next step, and the program quietly with status 0 for
// the reader that went away, or with a message and status 1 for the failed write.
#pragma once

#include <string>
#include <string_view>

namespace servo_bus {

// Writes `text`; nothing more is written once a write failed.
void print_out(std::string_view text);
// Writes what is buffered; false once standard output failed.
bool flush_out();
// Whether standard output failed, so that the command should stop.
bool output_lost();
// After a failure: true when the reader went away (the pipe closed), false for another
// error, which `output_error` says in words.
bool output_reader_gone();
std::string output_error();

}  // namespace servo_bus
