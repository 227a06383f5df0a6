#include "module_loader.h"

#include <windows.h>

namespace platform {

ModuleHandle load_servo_library_module() {
  // The program's folder and the system folders, never the current working folder.
  SetDllDirectoryW(L"");
  return LoadLibraryW(L"kaveno_x32.dll");
}

void *find_symbol(ModuleHandle module, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void release_module(ModuleHandle module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace platform
