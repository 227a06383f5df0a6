// The ctypes Structures of KV_OPEN_ERROR and KV_SCAN_REPORT, each field's type from its
// member's declaration. C++ cannot list a structure's members, so the fields are named here;
// the generator does not compile while a member of the header's structure is missing, out of
// order or of a type without a ctypes name.
#pragma once

#include <string>

namespace generator {

// Python source of the classes OpenError and ScanReport (ctypes.Structure).
std::string structures();

}  // namespace generator
