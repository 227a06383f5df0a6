/*
 * Gives each test a freshly reset recording fixture, taken after the base set-up and dropped after
 * the base tear-down, so its log outlasts both.
 */
#include "recording_panel_test.h"

void RecordingPanelTest::SetUp() {
  PanelTest::SetUp();
  library = std::make_unique<RecordingLibrary>();
  ASSERT_TRUE(library->loaded()) << "the recording fixture is not on LD_LIBRARY_PATH";
  library->reset();
}

void RecordingPanelTest::TearDown() {
  PanelTest::TearDown();
  library.reset();
}

void RecordingPanelTest::open() {
  library->set_open_result(KV_FIXTURE_OPEN_ACTIVE);
  form->Button1->click();
  ASSERT_EQ(form->Button1->text(), "close");
  library->clear_log();
}
