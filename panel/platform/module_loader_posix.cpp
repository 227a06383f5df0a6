#include "module_loader.h"

#include <dlfcn.h>

#include <initializer_list>

namespace platform {

ModuleHandle load_servo_library_module() {
  // The soname, all that a runtime package installs; then the bare name that a development
  // tree of another build of the library may have alone.
  for (const char *name : {"libkaveno_x32.so.1", "libkaveno_x32.so"}) {
    if (ModuleHandle module = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

void *find_symbol(ModuleHandle module, const char *name) { return dlsym(module, name); }

void release_module(ModuleHandle module) { dlclose(module); }

}  // namespace platform
