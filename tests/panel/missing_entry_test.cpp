// The panel with a library that loaded but lacks an entry point the panel calls
// (KV_WriteSyncData): the panel treats it as no library and calls nothing through it.
#include <gmock/gmock.h>

#include "recording_panel_test.h"

namespace {

class MissingEntryTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    library = std::make_unique<RecordingLibrary>();
    ASSERT_TRUE(library->loaded());
  }
  void TearDown() override {
    PanelTest::TearDown();
    library.reset();
  }
  std::unique_ptr<RecordingLibrary> library;
};

TEST_F(MissingEntryTest, NoControlCallsTheLibrary) {
  form->Button1->click();
  form->ScrollBar1->setValue(10);
  form->close();
  EXPECT_THAT(library->described_calls(), testing::IsEmpty());
  EXPECT_EQ(form->Button1->text(), "open");
  EXPECT_EQ(beeps(), 0);
  EXPECT_FALSE(form->Timer1.isActive());
  library->release();
  EXPECT_FALSE(RecordingLibrary::module_loaded());
}

}  // namespace
