// Harness of the window tests: on top of the shared support (its steps
// answer modal windows in the order the test asks), beeps are counted.
#pragma once

#include <functional>

#include "guitest.h"

extern int Beeps;  // plain beeps since the test began

class WindowTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

class AppTest : public WindowTest {
 protected:
  void TearDown() override;

  bool Exists(const std::string &name) const;  // a file in the mail directory
};
