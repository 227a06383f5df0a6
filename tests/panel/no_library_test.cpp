// The panel when no servo library can be loaded.
#include "panel_test_support.h"
#include "recording_library.h"

namespace {

using NoLibraryTest = PanelTest;

// The precondition makes sure that no library was loaded after all. The focus stays on the button
// and nothing beeps, unlike after a failed open. The second press shows that the first left
// nothing held.
TEST_F(NoLibraryTest, OpenButtonChangesNothingVisibleAndStartsNoTimer) {
  ASSERT_FALSE(RecordingLibrary::module_loaded());
  form->Button1->setFocus();
  form->Button1->click();
  form->Button1->click();
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(form->focusWidget(), form->Button1);
  EXPECT_EQ(beeps(), 0);
  for (QTimer *timer : {&form->Timer1, &form->Timer2, &form->Timer3, &form->Timer4})
    EXPECT_FALSE(timer->isActive());
}

TEST_F(NoLibraryTest, SliderMoveWritesNothing) {
  form->ScrollBar2->setValue(100);
  EXPECT_EQ(form->Label1->text(), "write errstat:$0000");
}

}  // namespace
