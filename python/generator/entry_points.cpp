#include "entry_points.h"

#include <kaveno_x32.h>

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace generator {
namespace {

template <typename>
constexpr bool kHasNoCtypesName = false;

// The ctypes type the binding passes for a C type: a buffer the library only reads as bytes,
// a buffer or value it writes as a pointer to a ctypes array or value.
template <typename T>
constexpr const char *ctypes_name() {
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
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return "c_uint8";
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return "c_uint16";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "c_uint32";
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return "c_int32";
  } else {
    static_assert(kHasNoCtypesName<T>, "an entry point takes a C type with no ctypes name here");
  }
}

// "(result, [parameter, ...])" of one entry point.
template <typename Result, typename... Parameters>
std::string signature(Result(KV_CALL *)(Parameters...)) {
  std::string parameters;
  ((parameters += (parameters.empty() ? "" : ", ") + std::string(ctypes_name<Parameters>())), ...);
  return std::string("(") + ctypes_name<Result>() + ", [" + parameters + "])";
}

struct EntryPoint {
  const char *name;
  std::string signature;
};

#define KV_ENTRY_POINT_(name) EntryPoint{#name, signature(&name)}

std::string table(const char *name, std::initializer_list<EntryPoint> entry_points) {
  std::string text = std::string(name) + ": dict[str, tuple[Any, list[Any]]] = {\n";
  for (const EntryPoint &entry : entry_points) {
    text += std::string("    \"") + entry.name + "\": " + entry.signature + ",\n";
  }
  return text + "}\n";
}

}  // namespace

std::string entry_point_signatures() {
  return "# The entry points the binding calls, name: (result, parameters), as in kaveno_x32.h;\n"
         "# every uint16_t * at the end is the error word.\n" +
         table("SIGNATURES",
               {KV_ENTRY_POINT_(KV_OpenPort), KV_ENTRY_POINT_(KV_ClosePort),
                KV_ENTRY_POINT_(KV_SetBaudrate), KV_ENTRY_POINT_(KV_SetTimeOutOffset),
                KV_ENTRY_POINT_(KV_Active), KV_ENTRY_POINT_(KV_ReadByteData),
                KV_ENTRY_POINT_(KV_WriteByteData), KV_ENTRY_POINT_(KV_ReadWordData),
                KV_ENTRY_POINT_(KV_WriteWordData), KV_ENTRY_POINT_(KV_ReadBlockData),
                KV_ENTRY_POINT_(KV_WriteBlockData), KV_ENTRY_POINT_(KV_Ping),
                KV_ENTRY_POINT_(KV_WriteSyncData), KV_ENTRY_POINT_(KV_Reset)}) +
         "\n# Entry points that a library may lack (a supplied one, an older one): declared where\n"
         "# present.\n" +
         table("OPTIONAL_SIGNATURES", {KV_ENTRY_POINT_(KV_Scan)});
}

}  // namespace generator
