// Run-time loading of the servo library, one implementation file per operating system.
#pragma once

namespace platform {

using ModuleHandle = void *;

// Loads the servo library by its bare file name (libkaveno_x32.so.1, else libkaveno_x32.so;
// kaveno_x32.dll on Windows), so that the platform's ordinary search order applies. Returns
// null when the library cannot be loaded.
ModuleHandle load_servo_library_module();

// The address exported under `name`, or null when the module has no such export.
void *find_symbol(ModuleHandle module, const char *name);

void release_module(ModuleHandle module);

}  // namespace platform
