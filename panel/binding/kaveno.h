// KAVENO: loads the servo library at run time and holds one slot per entry point.
// The rest of the program calls the library only through these slots; a slot is null
// when the library is not loaded or lacks that export.
#pragma once

#include <kaveno_x32.h>

#include "module_loader.h"

namespace kaveno {

// The loaded module, or null when not loaded.
inline platform::ModuleHandle library_handle = nullptr;

// In lookup order.
inline decltype(&::KV_OpenPort) KV_OpenPort = nullptr;
inline decltype(&::KV_ClosePort) KV_ClosePort = nullptr;
inline decltype(&::KV_SetBaudrate) KV_SetBaudrate = nullptr;
inline decltype(&::KV_SetTimeOutOffset) KV_SetTimeOutOffset = nullptr;
inline decltype(&::KV_Active) KV_Active = nullptr;
inline decltype(&::KV_TxPacket) KV_TxPacket = nullptr;
inline decltype(&::KV_RxPacket) KV_RxPacket = nullptr;
inline decltype(&::KV_ReadByteData) KV_ReadByteData = nullptr;
inline decltype(&::KV_WriteByteData) KV_WriteByteData = nullptr;
inline decltype(&::KV_ReadWordData) KV_ReadWordData = nullptr;
inline decltype(&::KV_WriteWordData) KV_WriteWordData = nullptr;
inline decltype(&::KV_ReadBlockData) KV_ReadBlockData = nullptr;
inline decltype(&::KV_WriteBlockData) KV_WriteBlockData = nullptr;
inline decltype(&::KV_Ping) KV_Ping = nullptr;
inline decltype(&::KV_Ping2) KV_Ping2 = nullptr;
inline decltype(&::KV_ReadSyncData) KV_ReadSyncData = nullptr;
inline decltype(&::KV_WriteSyncData) KV_WriteSyncData = nullptr;
inline decltype(&::KV_Reset) KV_Reset = nullptr;

// Loads the library and looks up every entry point. True when it loaded and every entry
// point except KV_Ping2 and KV_Reset was found.
bool LoadServoLibrary();

bool ServoLibraryLoaded();

// Releases the module; ServoLibraryLoaded() is false afterwards, so a second unload does
// nothing. The slots keep their values: callers check ServoLibraryLoaded() first.
void UnloadServoLibrary();

}  // namespace kaveno
