// Harness of the window tests: on top of the shared support, modal windows
// are answered in the order the test asks, whatever they are, and beeps are
// counted.
#pragma once

#include <functional>

#include "guitest.h"

// Runs lpfnAct once on the next modal dialog or message box that shows (a
// person looking at it). Actions run in the order they were asked for, each
// on a different window. A test that waits for a modal window that never
// comes fails; a modal window nobody waits for fails the test and is closed.
void WhenModal(std::function<void(HWND)> lpfnAct);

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
