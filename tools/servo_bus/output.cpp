#include "output.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace servo_bus {

namespace {

int g_error = 0;  // errno of the first failed write or flush of standard output

void note_failure(int error) {
  if (g_error == 0) g_error = error != 0 ? error : EIO;
}

}  // namespace

void print_out(std::string_view text) {
  if (g_error != 0) return;
  // fmt writes text to a console of Windows as the console's own (UTF-16), bytes elsewhere.
  try {
    fmt::print(stdout, "{}", text);
  } catch (const std::system_error &error) {
    note_failure(error.code().value());
  }
}

bool flush_out() {
  if (g_error != 0) return false;
  errno = 0;
  if (std::fflush(stdout) != 0) note_failure(errno);
  return g_error == 0;
}

bool output_lost() { return g_error != 0; }

bool output_reader_gone() { return g_error == EPIPE; }

std::string output_error() { return std::strerror(g_error); }

}  // namespace servo_bus
