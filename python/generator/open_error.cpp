/*
 * Writes the Python source of the ctypes class that mirrors KV_OPEN_ERROR. One compile-time list
 * of members feeds both the layout check, which uses offsets and sizes, and the generated text,
 * which uses names and types.
 */
#include "open_error.h"

#include <kaveno_x32.h>

#include <cstddef>

#include "ctypes_names.h"

namespace generator {
namespace {

struct Field {
  const char *name;
  std::size_t offset;
  std::size_t size;
  // A function pointer, not the text itself, so that the list can be constexpr; the string is made
  // when open_error_structure calls it.
  std::string (*ctypes)();
};

#define KV_OPEN_ERROR_FIELD_(member)                                                    \
  Field {                                                                               \
    #member, offsetof(KV_OPEN_ERROR, member), sizeof(KV_OPEN_ERROR::member),            \
        &ctypes_name<decltype(KV_OPEN_ERROR::member)>                                   \
  }

constexpr Field kFields[] = {
    KV_OPEN_ERROR_FIELD_(failure),      KV_OPEN_ERROR_FIELD_(system_error),
    KV_OPEN_ERROR_FIELD_(line_baud),    KV_OPEN_ERROR_FIELD_(highest_baud),
    KV_OPEN_ERROR_FIELD_(path),
};

// Every member, in order, with no gap: ctypes then lays the structure out as C does.
constexpr bool covers_the_structure() {
  std::size_t end = 0;
  for (const Field &field : kFields) {
    // A member at offset 0 with size 4 requires the next at 4; an omitted or misordered member, or
    // padding between two, breaks the chain.
    if (field.offset != end) return false;
    end += field.size;
  }
  // Catches members missing at the end, and trailing padding.
  return end == sizeof(KV_OPEN_ERROR);
}
static_assert(covers_the_structure(),
              "KV_OPEN_ERROR changed: list its members in python/generator/open_error.cpp");

}  // namespace

std::string open_error_structure() {
  std::string text = std::string("class ") + kOpenErrorStructure +
                     "(Structure):\n"
                     "    \"\"\"KV_OPEN_ERROR: why KV_OpenPortWithError did not open a port.\"\"\"\n\n"
                     "    _fields_ = [\n";
  for (const Field &field : kFields) {
    text += std::string("        (\"") + field.name + "\", " + field.ctypes() + "),\n";
  }
  return text + "    ]\n";
}

}  // namespace generator
