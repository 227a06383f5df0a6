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
