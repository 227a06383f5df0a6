/*
 * Builds the Python source of two ctypes classes from constant tables that give each C member's
 * name, offset, size and ctypes type. covers() compares the tables with the real structure layouts
 * during compilation, so a row left out stops the build rather than shifting fields in Python.
 * structure() then turns one table into one class, and structures() joins the two classes.
 */
#include "structures.h"

#include <kaveno_x32.h>

#include <cstddef>
#include <initializer_list>

#include "ctypes_names.h"

namespace generator {
namespace {

// offset and size serve only the compile-time check; name and ctypes go into the generated text.
// ctypes is a function pointer, called when the text is made, so that a row can be a constant.
struct Field {
  const char *name;
  std::size_t offset;
  std::size_t size;
  std::string (*ctypes)();
};

// The type comes from decltype, so a member whose declared type changes needs no edit in the
// tables.
#define KV_FIELD_(structure, member)                                              \
  Field {                                                                         \
    #member, offsetof(structure, member), sizeof(structure::member),              \
        &ctypes_name<decltype(structure::member)>                                 \
  }

constexpr Field kOpenErrorFields[] = {
    KV_FIELD_(KV_OPEN_ERROR, failure),      KV_FIELD_(KV_OPEN_ERROR, system_error),
    KV_FIELD_(KV_OPEN_ERROR, line_baud),    KV_FIELD_(KV_OPEN_ERROR, highest_baud),
    KV_FIELD_(KV_OPEN_ERROR, path),
};

constexpr Field kScanReportFields[] = {
    KV_FIELD_(KV_SCAN_REPORT, covered),        KV_FIELD_(KV_SCAN_REPORT, garbled),
    KV_FIELD_(KV_SCAN_REPORT, repeated),       KV_FIELD_(KV_SCAN_REPORT, answered_again),
    KV_FIELD_(KV_SCAN_REPORT, doubtful),       KV_FIELD_(KV_SCAN_REPORT, late_answers),
};

// Every member, in order, with no gap: ctypes then lays the structure out as C does.
template <std::size_t N>
constexpr bool covers(const Field (&fields)[N], std::size_t size) {
  // Where the next member must start. After two 4-byte members it is 8, so a third row at offset
  // 12 fails: 4 bytes are unaccounted for.
  std::size_t end = 0;
  for (const Field &field : fields) {
    if (field.offset != end) return false;
    end += field.size;
  }
  // Catches what the loop cannot: a missing last member, or padding at the tail.
  return end == size;
}
static_assert(covers(kOpenErrorFields, sizeof(KV_OPEN_ERROR)),
              "KV_OPEN_ERROR changed: list its members in python/generator/structures.cpp");
static_assert(covers(kScanReportFields, sizeof(KV_SCAN_REPORT)),
              "KV_SCAN_REPORT changed: list its members in python/generator/structures.cpp");

// `about` goes into the docstring unescaped, so it must not contain triple quotes or end in a
// quote or backslash.
template <std::size_t N>
std::string structure(const char *name, const char *about, const Field (&fields)[N]) {
  std::string text = std::string("class ") + name + "(Structure):\n    \"\"\"" + about +
                     "\"\"\"\n\n    _fields_ = [\n";
  for (const Field &field : fields) {
    text += std::string("        (\"") + field.name + "\", " + field.ctypes() + "),\n";
  }
  return text + "    ]\n";
}

}  // namespace

std::string structures() {
  return structure(kOpenErrorStructure,
                   "KV_OPEN_ERROR: why KV_OpenPortWithError did not open a port.",
                   kOpenErrorFields) +
         "\n\n" +
         structure(kScanReportStructure,
                   "KV_SCAN_REPORT: what a call of KV_ScanWithReport did beside its results.",
                   kScanReportFields);
}

}  // namespace generator
