// The binding's 18 slots, in lookup order, for tests that check them all.
#pragma once

#include <string>
#include <vector>

#include "kaveno.h"

struct BindingSlot {
  std::string name;
  void *address;
};

// One argument gives both the text and the pointer, so a slot cannot be listed under another
// slot's name. The complete-binding test relies on this when it hands the text to dlsym and
// compares the result with the pointer.
#define BINDING_SLOT(name) BindingSlot{#name, reinterpret_cast<void *>(kaveno::name)}

// The addresses are those the slots hold at the moment of the call, so a list taken before a load
// or unload does not follow it.
inline std::vector<BindingSlot> binding_slots() {
  return {BINDING_SLOT(KV_OpenPort),
          BINDING_SLOT(KV_ClosePort),
          BINDING_SLOT(KV_SetBaudrate),
          BINDING_SLOT(KV_SetTimeOutOffset),
          BINDING_SLOT(KV_Active),
          BINDING_SLOT(KV_TxPacket),
          BINDING_SLOT(KV_RxPacket),
          BINDING_SLOT(KV_ReadByteData),
          BINDING_SLOT(KV_WriteByteData),
          BINDING_SLOT(KV_ReadWordData),
          BINDING_SLOT(KV_WriteWordData),
          BINDING_SLOT(KV_ReadBlockData),
          BINDING_SLOT(KV_WriteBlockData),
          BINDING_SLOT(KV_Ping),
          BINDING_SLOT(KV_Ping2),
          BINDING_SLOT(KV_ReadSyncData),
          BINDING_SLOT(KV_WriteSyncData),
          BINDING_SLOT(KV_Reset)};
}

#undef BINDING_SLOT

// The names of the slots that stayed null.
inline std::vector<std::string> null_slots() {
  std::vector<std::string> names;
  for (const BindingSlot &slot : binding_slots())
    if (slot.address == nullptr) names.push_back(slot.name);
  return names;
}
