// The real panel window with our servo library and five simulated servos in-process, over a
// real pseudo-terminal.
#pragma once

#include <functional>

#include "panel_test_support.h"
#include "virtual_servo_bus.h"

class PanelOnBusTest : public PanelTest {
 protected:
  // The bus serves, the window is shown and the servo library is loaded.
  void SetUp() override;

  vsb::VirtualServoBus bus;
};

// Runs the event loop until `condition` holds, for ten seconds at the most.
bool wait_for(const std::function<bool()> &condition);
