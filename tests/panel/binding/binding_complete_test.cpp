// The binding against the recording fixture, which exports all 18 entry points.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding_slots.h"

namespace {

// The module the binding loaded, without taking a reference of our own.
void *loaded_module() {
  void *module = dlopen("libkaveno_x32.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (module != nullptr) dlclose(module);
  return module;
}

TEST(BindingComplete, LoadsAndResolvesEverySlotToItsOwnExport) {
  ASSERT_EQ(loaded_module(), nullptr);
  EXPECT_TRUE(kaveno::LoadServoLibrary());
  EXPECT_TRUE(kaveno::ServoLibraryLoaded());
  void *module = loaded_module();
  ASSERT_NE(module, nullptr);
  for (const BindingSlot &slot : binding_slots())
    EXPECT_EQ(slot.address, dlsym(module, slot.name.c_str())) << slot.name;
  EXPECT_THAT(null_slots(), testing::IsEmpty());
}

TEST(BindingComplete, UnloadReleasesTheModule) {
  ASSERT_TRUE(kaveno::LoadServoLibrary());
  kaveno::UnloadServoLibrary();
  EXPECT_EQ(loaded_module(), nullptr);
  EXPECT_FALSE(kaveno::ServoLibraryLoaded());
  kaveno::UnloadServoLibrary();  // a second unload releases nothing more
}

}  // namespace
