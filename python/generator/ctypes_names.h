// The ctypes name of each C type that the binding's entry points and structures use; a C type
// with no name here does not compile.
#pragma once

#include <kaveno_x32.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace generator {

// The names of the ctypes Structures that stand for KV_OPEN_ERROR and KV_SCAN_REPORT.
inline constexpr const char *kOpenErrorStructure = "OpenError";
inline constexpr const char *kScanReportStructure = "ScanReport";

template <typename>
constexpr bool kHasNoCtypesName = false;

// The ctypes type the binding passes for a C type: a buffer the library only reads as bytes,
// a buffer or value it writes as a pointer to a ctypes array, value or structure; a character
// array of a structure as a ctypes array of c_char.
template <typename T>
std::string ctypes_name() {
  if constexpr (std::is_void_v<T>) {
    return "None";
  } else if constexpr (std::is_same_v<T, KV_HANDLE>) {
    return "c_void_p";
  } else if constexpr (std::is_same_v<T, const char *> ||
                       std::is_same_v<T, const std::uint8_t *>) {
    return "c_char_p";
  } else if constexpr (std::is_same_v<T, std::uint8_t *>) {
    return "POINTER(c_uint8)";
  } else if constexpr (std::is_same_v<T, std::uint16_t *>) {
    return "POINTER(c_uint16)";
  } else if constexpr (std::is_same_v<T, std::uint32_t *>) {
    return "POINTER(c_uint32)";
  } else if constexpr (std::is_same_v<T, KV_OPEN_ERROR *>) {
    return std::string("POINTER(") + kOpenErrorStructure + ")";
  } else if constexpr (std::is_same_v<T, KV_SCAN_REPORT *>) {
    return std::string("POINTER(") + kScanReportStructure + ")";
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return "c_uint8";
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return "c_uint16";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "c_uint32";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "c_int32";
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
    return "c_char * " + std::to_string(std::extent_v<T>);
  } else {
    static_assert(kHasNoCtypesName<T>, "a C type with no ctypes name here");
  }
}

}  // namespace generator
