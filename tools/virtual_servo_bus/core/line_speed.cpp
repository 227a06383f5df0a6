/*
 * Reads the rate through termios2, whose c_ospeed is a plain number.
 */
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace vsb {

std::uint32_t line_speed(int fd) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed;
}

}  // namespace vsb
