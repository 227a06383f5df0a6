// What each command was asked to do, checked and converted from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "registers.h"

namespace servo_bus {

using servo_registers::Register;

// Common to every command.
struct Connection {
  std::string port = "COM3";
  std::uint32_t baud = 1000000;
  unsigned extra_ms = 0;  // added to every answer's time-out
  bool json = false;
};

struct Scan {
  std::vector<std::uint32_t> rates;
  std::vector<std::uint8_t> ids;
};
struct Ping {
  std::uint8_t id;
};
// `count` bytes from `address` on, within the control table.
struct Read {
  std::uint8_t id;
  std::uint8_t address;
  std::uint8_t count;
};
struct Write {
  std::uint8_t id;  // 254: every servo, no answer
  const Register *reg;
  std::uint16_t value;
};
struct Dump {
  std::uint8_t id;
};
struct Watch {
  std::vector<std::uint8_t> ids;
  std::vector<const Register *> registers;
  std::optional<unsigned> rounds;  // until q or Ctrl-C when unset
};
struct SetId {
  std::uint8_t old_id;
  std::uint8_t new_id;
};
struct SetBaud {
  std::uint8_t id;
  std::uint32_t rate;           // as asked, and the line's rate afterwards
  std::uint8_t register_value;  // register 4 for it
};
struct Reset {
  std::uint8_t id;  // 254: every servo
  bool confirmed;   // --yes
};

// torque ID on|off is a Write of torque_enable.
using Request = std::variant<Scan, Ping, Read, Write, Dump, Watch, SetId, SetBaud, Reset>;

struct Invocation {
  Connection connection;
  Request request;
};

}  // namespace servo_bus
