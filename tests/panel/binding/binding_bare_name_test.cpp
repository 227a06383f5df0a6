// The binding against the recording fixture under the bare file name alone, as a development
// tree of another build of the library may hold it: without libkaveno_x32.so.1 it takes that.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding_slots.h"

TEST(BindingBareName, LoadsTheLibraryUnderItsBareNameAndResolvesEverySlot) {
  ASSERT_TRUE(kaveno::LoadServoLibrary());
  void *module = dlopen("libkaveno_x32.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  dlclose(module);
  EXPECT_THAT(null_slots(), testing::IsEmpty());
}
