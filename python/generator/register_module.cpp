// Writes kaveno_x32/_generated.py: the register table of shared/registers/, the numbers of the
// library's header (error word, status bits, ids) and the project's version, so that the
// Python binding never types them a second time. With --check it only compares, for the test
// that finds the file stale.
//   generate-register-module [--check] FILE
#include <kaveno_x32.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "ids.h"
#include "project_version.h"
#include "registers.h"

namespace {

struct Bit {
  const char *name;
  unsigned value;
};

constexpr Bit kErrorBits[] = {
    {"TIMEOUT", KV_ERR_TIMEOUT},     {"CORRUPT", KV_ERR_CORRUPT},
    {"ARGUMENT", KV_ERR_ARGUMENT},   {"LINK_DOWN", KV_ERR_LINK_DOWN},
    {"TRANSMIT", KV_ERR_TRANSMIT},
};

constexpr Bit kStatusBits[] = {
    {"INPUT_VOLTAGE", KV_STATUS_INPUT_VOLTAGE}, {"ANGLE_LIMIT", KV_STATUS_ANGLE_LIMIT},
    {"OVERHEATING", KV_STATUS_OVERHEATING},     {"RANGE", KV_STATUS_RANGE},
    {"CHECKSUM", KV_STATUS_CHECKSUM},           {"OVERLOAD", KV_STATUS_OVERLOAD},
    {"INSTRUCTION", KV_STATUS_INSTRUCTION},
};

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string module_text() {
  std::ostringstream out;
  out << "# Written from shared/registers/, kaveno_x32.h and the top CMakeLists.txt by\n"
         "# python/generator; do not edit. Regenerate: cmake --build BUILD --target python-register-module\n"
         "\"\"\"The register table, the library's numbers and the version, from the C++ sources.\"\"\"\n\n"
         "import enum\n\n"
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
      << "MAX_ID = " << unsigned{servo_registers::kMaxId} << "\n"
      << "BROADCAST_ID = " << KV_BROADCAST_ID << "\n\n"
      << "# The error word: the servo's status byte, and the library's bits above it.\n"
      << "ERROR_STATUS_MASK = " << hex(KV_ERR_STATUS_MASK) << "\n";
  for (const Bit &bit : kErrorBits) out << "ERROR_" << bit.name << " = " << hex(bit.value) << "\n";
  out << "\n\nclass ServoStatus(enum.IntFlag):\n"
         "    \"\"\"The error bits a servo sends in its status packet: the error word's low byte.\"\"\"\n\n";
  for (const Bit &bit : kStatusBits) out << "    " << bit.name << " = " << hex(bit.value) << "\n";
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
