/*
 * Fills the header's function slots from a servo library loaded at run time. Loading stores the
 * module in library_handle and looks each slot up in it; the other functions test that same
 * handle, and unloading sets it back to null.
 */
#include "kaveno.h"

namespace kaveno {
namespace {

// Looks `name` up into `slot`; true when found.
template <typename Slot>
bool resolve(Slot &slot, const char *name) {
  slot = reinterpret_cast<Slot>(platform::find_symbol(library_handle, name));
  return slot != nullptr;
}

}  // namespace

#define KV_RESOLVE(slot) resolve(slot, #slot)

bool LoadServoLibrary() {
  library_handle = platform::load_servo_library_module();
  if (library_handle == nullptr) return false;
  bool complete = KV_RESOLVE(KV_OpenPort);
  // &= does not short-circuit as && would: after one missing export the later slots are still
  // looked up.
  complete &= KV_RESOLVE(KV_ClosePort);
  complete &= KV_RESOLVE(KV_SetBaudrate);
  complete &= KV_RESOLVE(KV_SetTimeOutOffset);
  complete &= KV_RESOLVE(KV_Active);
  complete &= KV_RESOLVE(KV_TxPacket);
  complete &= KV_RESOLVE(KV_RxPacket);
  complete &= KV_RESOLVE(KV_ReadByteData);
  complete &= KV_RESOLVE(KV_WriteByteData);
  complete &= KV_RESOLVE(KV_ReadWordData);
  complete &= KV_RESOLVE(KV_WriteWordData);
  complete &= KV_RESOLVE(KV_ReadBlockData);
  complete &= KV_RESOLVE(KV_WriteBlockData);
  complete &= KV_RESOLVE(KV_Ping);
  KV_RESOLVE(KV_Ping2);  // optional
  complete &= KV_RESOLVE(KV_ReadSyncData);
  complete &= KV_RESOLVE(KV_WriteSyncData);
  KV_RESOLVE(KV_Reset);  // optional
  // On false for a missing export the module stays held until UnloadServoLibrary().
  return complete;
}

bool ServoLibraryLoaded() { return library_handle != nullptr; }

void UnloadServoLibrary() {
  if (!ServoLibraryLoaded()) return;
  platform::release_module(library_handle);
  library_handle = nullptr;
}

}  // namespace kaveno
