/*
 * Wraps the dynamic linker; RTLD_NOW makes unresolved symbols fail the load instead of a later
 * call.
 */
#include "module_loader.h"

#include <dlfcn.h>

namespace platform {

ModuleHandle load_servo_library_module() {
  return dlopen("libkaveno_x32.so", RTLD_NOW | RTLD_LOCAL);
}

void *find_symbol(ModuleHandle module, const char *name) { return dlsym(module, name); }

void release_module(ModuleHandle module) { dlclose(module); }

}  // namespace platform
