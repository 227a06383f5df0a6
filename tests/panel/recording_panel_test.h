// The panel with the recording fixture as its servo library.
#pragma once

#include <memory>

#include "panel_test_support.h"
#include "recording_library.h"

class RecordingPanelTest : public PanelTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Presses "open" with the fixture giving an active handle, then empties the log.
  void open();

  std::unique_ptr<RecordingLibrary> library;
};
