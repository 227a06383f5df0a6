/*
 * Answers with one fixed list of causes: neither the name nor the baud rate is looked at.
 */
#include "system_ports.h"

namespace servo_bus {

const char *const kPortNameExamples = "COM3, /dev/ttyUSB0, a port-folder name";

std::string why_port_did_not_open(const std::string &, std::uint32_t) {
  return "no such port, not a serial port, no permission (group dialout?) or held by another "
         "program";
}

}  // namespace servo_bus
