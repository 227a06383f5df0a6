// A real panel window under the offscreen platform, with its beeps counted.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "unit1.h"

class PanelTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Beeps given since the test began.
  static int beeps();

  std::unique_ptr<TForm1> form;
};

#include "recording_library.h"

// The panel with the recording fixture as its servo library.
class RecordingPanelTest : public PanelTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Presses "open" with the fixture giving an active handle, then empties the log.
  void open();

  std::unique_ptr<RecordingLibrary> library;
};
