// The sine sweep and the LED blink.
#include <gmock/gmock.h>

#include <algorithm>

#include "recording_panel_test.h"

using testing::ElementsAre;

namespace {

using ModesTest = RecordingPanelTest;

std::array<int, 5> all(int goal) { return {goal, goal, goal, goal, goal}; }

// The goals fit 2047 + 200 * sin(0.05 * n), cut to a whole number, with n counting from 1:
// 2056.996 gives 2056 and 2066.97 gives 2066.
TEST_F(ModesTest, SweepCommandsTheSameGoalToAllFiveFromNineCountsAboveTheCentre) {
  open();
  form->Button2->click();
  EXPECT_TRUE(form->Timer2.isActive());
  for (int i = 0; i < 4; ++i) form->Timer2Timer();
  EXPECT_THAT(library->sync_goals(), ElementsAre(all(2056), all(2066), all(2076), all(2086)));
}

TEST_F(ModesTest, SweepSwingsTwoHundredCountsEitherSideInsideItsLimits) {
  open();
  form->Button2->click();
  // A full turn takes 2 * pi / 0.05, about 125.7 ticks, so 126 calls pass both extremes. The cut
  // keeps the top at 2246, though the curve comes close to 2247.
  for (int i = 0; i < 126; ++i) form->Timer2Timer();  // one period
  const auto goals = library->sync_goals();
  ASSERT_EQ(goals.size(), 126u);
  for (const auto &block : goals) EXPECT_EQ(block, all(block[0]));
  const auto [lowest, highest] = std::minmax_element(
      goals.begin(), goals.end(), [](const auto &a, const auto &b) { return a[0] < b[0]; });
  EXPECT_EQ((*lowest)[0], 1847);
  EXPECT_EQ((*highest)[0], 2246);
}

// The place in the sequence outlives the button, the close and the reopening: 2056 and 2066 go out
// before the close, 2076 and 2086 after it.
TEST_F(ModesTest, SweepContinuesItsSequenceAfterStopRestartAndReopening) {
  open();
  form->Button2->click();
  form->Timer2Timer();
  form->Button2->click();
  EXPECT_FALSE(form->Timer2.isActive());
  form->Button2->click();
  form->Timer2Timer();
  form->Button1->click();  // close, which stops the sweep
  EXPECT_FALSE(form->Timer2.isActive());
  open();
  EXPECT_FALSE(form->Timer2.isActive());
  form->Button2->click();
  form->Timer2Timer();
  form->Timer2Timer();
  // Each open/close resets the log; the goals carry on from the second tick.
  EXPECT_THAT(library->sync_goals(), ElementsAre(all(2076), all(2086)));
}

// The slider writes to servo 4 at once, but the next block carries a goal for servo 4 too, so 100
// is replaced by 2056.
TEST_F(ModesTest, SliderWriteDuringTheSweepIsOverriddenByTheNextTick) {
  open();
  form->Button2->click();
  form->ScrollBar4->setValue(100);
  form->Timer2Timer();
  EXPECT_THAT(library->described_calls_except_active(),
              ElementsAre("KV_WriteWordData(dev1, 4, 30, 100)", "KV_WriteSyncData(dev1, 17 bytes)"));
  EXPECT_THAT(library->sync_goals(), ElementsAre(all(2056)));
}

// Odd ticks send 1 and even ticks send 0. The count is not reset by the restart, so the fourth
// tick sends 0 instead of starting again with 1.
TEST_F(ModesTest, BlinkFollowsTheParityOfAllItsTicksAcrossStopAndRestart) {
  open();
  form->Button3->click();
  EXPECT_TRUE(form->Timer3.isActive());
  for (int i = 0; i < 3; ++i) form->Timer3Timer();
  form->Button3->click();
  EXPECT_FALSE(form->Timer3.isActive());
  form->Button3->click();
  form->Timer3Timer();
  EXPECT_THAT(library->described_calls_except_active(),
              ElementsAre("KV_WriteByteData(dev1, 254, 25, 1)",
                          "KV_WriteByteData(dev1, 254, 25, 0)",
                          "KV_WriteByteData(dev1, 254, 25, 1)",
                          "KV_WriteByteData(dev1, 254, 25, 0)"));
}

// The press during the ramp beeps once more, bringing the count to 3, and stops the ramp although
// no sweep starts.
TEST_F(ModesTest, ModeButtonsWithoutALinkBeepAndStartNothing) {
  form->Button2->click();
  form->Button3->click();
  EXPECT_EQ(beeps(), 2);
  EXPECT_FALSE(form->Timer2.isActive());
  EXPECT_FALSE(form->Timer3.isActive());

  open();
  form->Timer1Timer();  // starts the ramp
  library->drop_link();
  form->Button2->click();
  EXPECT_EQ(beeps(), 3);
  EXPECT_FALSE(form->Timer4.isActive());
  EXPECT_FALSE(form->Timer2.isActive());
}

}  // namespace
