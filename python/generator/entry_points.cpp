/*
 * Generates two Python dictionaries that map entry point names to their ctypes result and
 * parameters. The macro pairs a function's name with its address, signature deduces the C types
 * from that address and has ctypes_name spell them, and table lays out the rows. The functions
 * themselves are not called here.
 */
#include "entry_points.h"

#include <kaveno_x32.h>

#include <initializer_list>

#include "ctypes_names.h"

namespace generator {
namespace {

// "(result, [parameter, ...])" of one entry point.
template <typename Result, typename... Parameters>
std::string signature(Result(KV_CALL *)(Parameters...)) {
  // The fold appends the parameters from left to right, with a comma before all but the first:
  // void(KV_HANDLE, uint8_t) gives (None, [c_void_p, c_uint8]), and no parameters give [].
  std::string parameters;
  ((parameters += (parameters.empty() ? "" : ", ") + ctypes_name<Parameters>()), ...);
  return "(" + ctypes_name<Result>() + ", [" + parameters + "])";
}

struct EntryPoint {
  const char *name;
  std::string signature;
};

// Name and signature come from one token, so they cannot disagree; the address serves only for its
// type.
#define KV_ENTRY_POINT_(name) EntryPoint{#name, signature(&name)}

std::string table(const char *name, std::initializer_list<EntryPoint> entry_points) {
  std::string text = std::string(name) + ": dict[str, tuple[Any, list[Any]]] = {\n";
  for (const EntryPoint &entry : entry_points) {
    // Rows keep the order of the list, which keeps the generated text stable between runs.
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
                KV_ENTRY_POINT_(KV_Active), KV_ENTRY_POINT_(KV_TxPacket),
                KV_ENTRY_POINT_(KV_ReadByteData),
                KV_ENTRY_POINT_(KV_WriteByteData), KV_ENTRY_POINT_(KV_ReadWordData),
                KV_ENTRY_POINT_(KV_WriteWordData), KV_ENTRY_POINT_(KV_ReadBlockData),
                KV_ENTRY_POINT_(KV_WriteBlockData), KV_ENTRY_POINT_(KV_Ping),
                KV_ENTRY_POINT_(KV_ReadSyncData), KV_ENTRY_POINT_(KV_WriteSyncData),
                KV_ENTRY_POINT_(KV_Reset)}) +
         "\n# Entry points that a library may lack (a supplied one, an older one): declared where\n"
         "# present.\n" +
         table("OPTIONAL_SIGNATURES", {KV_ENTRY_POINT_(KV_Scan), KV_ENTRY_POINT_(KV_ScanWithReport),
                                       KV_ENTRY_POINT_(KV_OpenPortWithError)});
}

}  // namespace generator
