/*
 * Brings up the bus, the window and the servo library, in that order, for the end-to-end tests.
 */
#include "panel_on_bus.h"

#include <QTest>

#include "kaveno.h"

void PanelOnBusTest::SetUp() {
  ASSERT_TRUE(bus.ok()) << bus.error();
  PanelTest::SetUp();
  ASSERT_TRUE(kaveno::ServoLibraryLoaded()) << "libkaveno_x32.so.1 is not on LD_LIBRARY_PATH";
}

bool wait_for(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 10000); }
