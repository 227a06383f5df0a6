// Writes kaveno_x32/_generated.py: the register table of shared/registers/, the numbers of the
// library's header (error word, status bits, instruction codes, why a port did not open, ids,
// the scan's budget), the parameters a packet holds, the ctypes structures of KV_OPEN_ERROR
// and KV_SCAN_REPORT and the signatures of the entry points, and the project's version, so
// that the Python binding never types them a second time. With --check it only compares, for the test that finds the file stale.
//   generate-register-module [--check] FILE
#include <kaveno_x32.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "baud_rates.h"
#include "entry_points.h"
#include "ids.h"
#include "structures.h"
#include "packet.h"
#include "project_version.h"
#include "registers.h"

namespace {

struct Entry {
  const char *name;
  unsigned value;
};

// The header's lists, expanded: a name added there reaches the module with its value.
#define KV_GENERATOR_ENTRY_(name, value) Entry{#name, value},
constexpr Entry kInstructions[] = {KV_INSTRUCTIONS(KV_GENERATOR_ENTRY_)};
constexpr Entry kStatusBits[] = {KV_STATUS_BITS(KV_GENERATOR_ENTRY_)};
constexpr Entry kErrorBits[] = {KV_ERROR_BITS(KV_GENERATOR_ENTRY_)};
constexpr Entry kOpenFailures[] = {KV_OPEN_FAILURES(KV_GENERATOR_ENTRY_)};
#undef KV_GENERATOR_ENTRY_

std::string hex(unsigned value, int digits = 4) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// For each value of register 4: the servo's rate, the line rates for which servo-bus's set-baud
// chooses that value, and the line rates a servo at that value takes.
std::string baud_rate_values() {
  namespace sr = servo_registers;
  constexpr std::uint32_t kHighestLine = sr::kFastestRate + sr::kFastestRate / 10;
  struct Range {
    std::uint32_t low = 0, high = 0;
  };
  Range chosen[255];
  for (std::uint32_t rate = 1; rate <= kHighestLine; ++rate) {
    if (const auto value = sr::baud_register_value(rate)) {
      Range &range = chosen[*value];
      if (range.low == 0) range.low = rate;
      range.high = rate;
    }
  }
  std::string text =
      "# Register baud_rate (4), value by value: the servos' rate, the line rates for which\n"
      "# set_servo_baud chooses the value (as servo-bus set-baud does), and the line rates a\n"
      "# servo at that value takes.\n"
      "# value, rate, chosen from, chosen to, taken from, taken to\n"
      "BAUD_RATE_VALUES = (\n";
  for (unsigned value = 0; value < 255; ++value) {
    const std::uint32_t rate = sr::baud_rate(static_cast<std::uint8_t>(value));
    std::uint32_t low = rate, high = rate;
    while (sr::within_tolerance(low - 1, rate)) --low;
    while (sr::within_tolerance(high + 1, rate)) ++high;
    text += "    (" + std::to_string(value) + ", " + std::to_string(rate) + ", " +
            std::to_string(chosen[value].low) + ", " + std::to_string(chosen[value].high) + ", " +
            std::to_string(low) + ", " + std::to_string(high) + "),\n";
  }
  return text + ")\n";
}

std::string module_text() {
  std::ostringstream out;
  out << "# Written from shared/registers/, kaveno_x32.h and the top CMakeLists.txt by\n"
         "# python/generator; do not edit. Regenerate: cmake --build BUILD --target python-register-module\n"
         "\"\"\"The register table, the library's numbers and signatures and the version, from the\n"
         "C++ sources.\"\"\"\n\n"
         "import enum\n"
         "from ctypes import (\n"
         "    POINTER,\n"
         "    Structure,\n"
         "    c_char,\n"
         "    c_char_p,\n"
         "    c_int32,\n"
         "    c_uint8,\n"
         "    c_uint16,\n"
         "    c_uint32,\n"
         "    c_void_p,\n"
         ")\n"
         "from typing import Any\n\n"
         "VERSION = \""
      << project::kVersion
      << "\"\n\n"
         "# address, size, name, writable, min, max\n"
         "REGISTERS = (\n";
  for (const servo_registers::Register &reg : servo_registers::control_table()) {
    out << "    (" << unsigned{reg.address} << ", " << unsigned{reg.size} << ", \"" << reg.name
        << "\", " << (reg.writable ? "True" : "False") << ", " << reg.min << ", " << reg.max
        << "),\n";
  }
  out << ")\n"
      << "TABLE_SIZE = " << servo_registers::kTableSize << "\n\n"
      << baud_rate_values() << "\n"
      << "MAX_ID = " << unsigned{servo_registers::kMaxId} << "\n"
      << "BROADCAST_ID = " << KV_BROADCAST_ID << "\n"
      << "# The parameters of one packet, at most: its length byte counts two bytes more.\n"
      << "MAX_PARAMETERS = " << kaveno::protocol::kMaxParams << "\n\n"
      << "# The error word: the servo's status byte, and the library's bits above it.\n"
      << "ERROR_STATUS_MASK = " << hex(KV_ERR_STATUS_MASK) << "\n";
  for (const Entry &bit : kErrorBits) {
    out << "ERROR_" << bit.name << " = " << hex(bit.value) << "\n";
  }
  out << "\n# The budget of each KV_Scan call, in milliseconds of pinging.\n"
      << "SCAN_PIECE_MS = " << KV_SCAN_PIECE_MS << "\n"
      << "\n\nclass ServoStatus(enum.IntFlag):\n"
         "    \"\"\"The error bits a servo sends in its status packet: the error word's low byte.\"\"\"\n\n";
  for (const Entry &bit : kStatusBits) out << "    " << bit.name << " = " << hex(bit.value) << "\n";
  out << "\n\nclass Instruction(enum.IntEnum):\n"
         "    \"\"\"The instruction codes of protocol 1.0 packets.\"\"\"\n\n";
  for (const Entry &code : kInstructions) {
    out << "    " << code.name << " = " << hex(code.value, 2) << "\n";
  }
  out << "\n\nclass OpenFailure(enum.IntEnum):\n"
         "    \"\"\"Why KV_OpenPortWithError did not open a port (KV_OPEN_*).\"\"\"\n\n";
  for (const Entry &failure : kOpenFailures) {
    out << "    " << failure.name << " = " << failure.value << "\n";
  }
  out << "\n\n" << generator::structures();
  out << "\n\n" << generator::entry_point_signatures();
  return out.str();
}

}  // namespace

int main(int argc, char **argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] FILE\n", argv[0]);
    return 2;
  }
  const char *path = argv[argc - 1];
  const std::string text = module_text();
  if (check) {
    std::ifstream file(path, std::ios::binary);
    const std::string current{std::istreambuf_iterator<char>(file), {}};
    if (current == text) return 0;
    std::fprintf(stderr,
                 "%s is stale: it no longer matches shared/registers/, kaveno_x32.h and the\n"
                 "project's version.\n"
                 "Regenerate it: cmake --build BUILD --target python-register-module\n",
                 path);
    return 1;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}
