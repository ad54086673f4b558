// Harness of the window tests: the tests run inside PlatformMain on Qt's
// offscreen platform, each with a profile and mail directory of its own, and
// act on the windows through the layer and, where a person would, through
// input events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/veskmail.h"

extern HINSTANCE TestInstance;        // the instance PlatformMain handed to the tests
extern std::string InstanceProfile;   // the profile this process runs as the instance of

// Delivers what is queued and pending (a few rounds, so events that cause
// events settle).
void PumpMessages();

// Pumps until lpfnDone() holds; false if it still does not after 10 seconds.
bool PumpUntil(const std::function<bool()> &lpfnDone);

// Runs lpfnAct once on the next modal dialog or message box that shows (a
// person looking at it). Actions run in the order they were asked for, each
// on a different window. A test that waits for a modal window that never
// comes fails; a modal window nobody waits for fails the test and is closed.
void WhenModal(std::function<void(HWND)> lpfnAct);

// Texts of a window or message box.
std::string WindowText(HWND hWnd);
std::string MessageBoxText(HWND hBox);

// The lines of the main window's list.
std::vector<std::string> ListLines();
// A double-click with the mouse on line iLine of the main window's list.
void DoubleClickLine(int iLine);

extern int Beeps;  // plain beeps since the test began

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string dir;   // this test's directory: its profile win.ini and the mail directory mail/
  std::string mail;  // the mail directory
};

class AppTest : public WindowTest {
 protected:
  void TearDown() override;

  // Stores the user name (NULL: none) and the mail directory in the profile.
  void SetUser(const char *lpUser);
  // InitApplication and InitInstance, as WinMain calls them, then a pump.
  void StartProgram();
  // Appends a message to lpTo's mailbox through the store.
  void Deliver(const char *lpTo, const char *lpFrom, const char *lpTitle, const char *lpText,
               SHORT state = STATE_NEW);
  bool Exists(const std::string &name) const;  // a file in the mail directory
};
