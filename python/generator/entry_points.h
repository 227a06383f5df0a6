// The ctypes signatures of the entry points the Python binding calls, taken from their
// declarations in kaveno_x32.h: a changed declaration changes the module, and a C type that
// has no ctypes name here does not compile.
#pragma once

#include <string>

namespace generator {

// Python source of SIGNATURES (the entry points the binding needs) and OPTIONAL_SIGNATURES
// (those a library may lack), each entry name: (result, parameters).
std::string entry_point_signatures();

}  // namespace generator
