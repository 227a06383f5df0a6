// The binding with no servo library on the search path.
#include <gtest/gtest.h>

#include "binding_slots.h"

TEST(BindingAbsent, LoadFailsAndLeavesEverySlotNull) {
  EXPECT_FALSE(kaveno::LoadServoLibrary());
  EXPECT_FALSE(kaveno::ServoLibraryLoaded());
  EXPECT_EQ(null_slots().size(), 18u);
  kaveno::UnloadServoLibrary();
  EXPECT_FALSE(kaveno::ServoLibraryLoaded());
}
