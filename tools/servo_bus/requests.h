// What each command was asked to do, checked and converted from the command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "registers.h"

namespace servo_bus {

using servo_registers::Register;

inline constexpr const char *kDefaultPort = "COM3";
inline constexpr std::uint32_t kDefaultBaud = 1000000;

// What standard output carries.
enum class Output { kText, kJson, kCsv };

// Where the port name came from.
enum class PortSource { kDefault, kEnvironment, kOption };

// Common to every command.
struct Connection {
  std::string port = kDefaultPort;
  PortSource port_source = PortSource::kDefault;
  std::uint32_t baud = kDefaultBaud;
  unsigned extra_ms = 0;  // added to every answer's time-out
  Output output = Output::kText;
  bool verbose = false;  // every packet on standard error
  bool quiet = false;    // only the data and the problems
};

struct Scan {
  std::vector<std::uint32_t> rates;  // no two of them reach the same servos
  std::vector<std::uint8_t> ids;
};
struct Ping {
  std::vector<std::uint8_t> ids;
};
// Bytes of the control table read in one request.
struct Block {
  std::uint8_t first;
  std::uint8_t count;
};
struct Read {
  std::vector<std::uint8_t> ids;
  std::vector<Block> blocks;  // read from each servo
  // The rows shown, in the order asked; empty: every register in the blocks, and their other
  // bytes one by one.
  std::vector<const Register *> shown;
};
struct Write {
  std::uint8_t id;  // 254: every servo, no answer
  const Register *reg;
  std::uint16_t value;
  // The line's rate; for every servo, each rate the broadcast goes out at, in turn.
  std::vector<std::uint32_t> rates;
  bool confirmed = false;  // --yes: a lock of the EEPROM, which asks first otherwise
};

// A write that nothing but a power cycle undoes, and so asks first: the EEPROM locked.
inline bool locks_eeprom(const Write &write) {
  return write.reg->address == servo_registers::kLock && write.value != 0;
}
struct Dump {
  std::vector<std::uint8_t> ids;
};
struct Watch {
  std::vector<std::uint8_t> ids;
  std::vector<const Register *> registers;
  std::optional<unsigned> rounds;      // until q or Ctrl-C when neither this nor duration is set
  std::chrono::milliseconds interval;  // from the start of one round to the next
  std::optional<std::chrono::duration<double>> duration;  // no round starts after it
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
  std::vector<std::uint32_t> rates;  // as a Write's
};
// A servo's EEPROM registers into a file (eeprom_file.h), or back from one.
struct Save {
  std::uint8_t id;
  std::string file;  // "-": standard output
};
struct Restore {
  std::uint8_t id;
  std::string file;                    // as given, for the words
  std::optional<std::uint16_t> model;  // of the servo it was saved from
  std::vector<Write> writes;           // checked before the port opens
};
// The control table itself; needs no port.
struct ListRegisters {};
// The serial ports of this machine and the names that reach them; needs no port.
struct Ports {
  bool names_only;  // one name a line
};
// A shell's completion script, made from the command line's own definition; needs no port.
struct Completion {
  std::string shell;  // bash, zsh or fish
  std::string script;
};

// torque ID on|off is a Write of torque_enable.
using Request = std::variant<Scan, Ping, Read, Write, Dump, Watch, SetId, SetBaud, Reset, Save,
                             Restore, ListRegisters, Ports, Completion>;

struct Invocation {
  Connection connection;
  Request request;
};

}  // namespace servo_bus
