#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace servo_bus {

namespace {

int g_error = 0;  // errno of the first failed write or flush of standard output

void note_failure() {
  if (g_error == 0) g_error = errno != 0 ? errno : EIO;
}

}  // namespace

void print_out(std::string_view text) {
  if (g_error != 0) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure();
}

bool flush_out() {
  if (g_error != 0) return false;
  errno = 0;
  if (std::fflush(stdout) != 0) note_failure();
  return g_error == 0;
}

bool output_lost() { return g_error != 0; }

bool output_reader_gone() { return g_error == EPIPE; }

std::string output_error() { return std::strerror(g_error); }

}  // namespace servo_bus
