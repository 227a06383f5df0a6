// The binding against a library without KV_Ping2 and KV_Reset, which do not count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding_slots.h"

TEST(BindingWithoutOptional, LoadsComplete) {
  EXPECT_TRUE(kaveno::LoadServoLibrary());
  EXPECT_TRUE(kaveno::ServoLibraryLoaded());
  EXPECT_THAT(null_slots(), testing::ElementsAre("KV_Ping2", "KV_Reset"));
}
