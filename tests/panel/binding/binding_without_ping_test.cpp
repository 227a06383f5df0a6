// The binding against a library without KV_Ping, which counts for completeness.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding_slots.h"

TEST(BindingWithoutPing, LoadsIncomplete) {
  EXPECT_FALSE(kaveno::LoadServoLibrary());
  EXPECT_TRUE(kaveno::ServoLibraryLoaded());
  EXPECT_THAT(null_slots(), testing::ElementsAre("KV_Ping"));
}
