// Support of the window and dialog tests: they run inside PlatformMain on Qt's
// offscreen platform, each with a profile and mail directory of its own, and
// act on the windows through the layer and, where a person would, through
// input events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/veskmail.h"

class QWidget;

extern HINSTANCE TestInstance;       // the instance PlatformMain handed to the tests
extern std::string TestRoot;         // this run's scratch folder
extern std::string InstanceProfile;  // the profile this process runs as the instance of
// What the program's WinMain returned in a station run (0 in a test run):
// the run's exit status when every check passed.
extern int ProgramExit;

// Defined by each test program: runs once TestRoot exists, before
// PlatformMain. lpProfile comes as TestRoot/instance.ini and may be set to
// another profile to run as; false ends the run with a failure.
bool PrepareTestRun(std::string *lpProfile);

// --- Pumping ------------------------------------------------------------------
const int WAIT_LIMIT_MS = 10000;  // a window or event that has not come by then will not

// Delivers what is queued and pending (a few rounds, so events that cause
// events settle).
void PumpMessages();
// Pumps until lpfnDone() holds; false if it still does not after iLimitMs.
bool PumpUntil(const std::function<bool()> &lpfnDone, int iLimitMs = WAIT_LIMIT_MS);

// --- Modal windows --------------------------------------------------------------
// Every few milliseconds lpfnLook gets the modal window that runs (NULL:
// none) and whether this is its first look at that window; while a modal
// window is still opening it is not called. StopWatching ends it (GuiTest
// does at the test's end).
typedef std::function<void(HWND hModal, bool bFresh)> MODALLOOK;
void StartWatching(MODALLOOK lpfnLook);
void StopWatching();
// Closes a modal window with the button that changes nothing.
void CloseModal(HWND hModal);
// "message box "<text>"" or "dialog "<caption>"", for failures.
std::string Describe(HWND hModal);

// --- Steps ------------------------------------------------------------------
// Steps run in the order they were asked for, each once: a dialog step when a
// dialog with that caption runs, a box step when a message box whose text
// begins so runs, a main-window step when the main window shows and nothing
// modal runs. A step that does not come within 10 seconds, or a modal window
// that shows when another was expected or none, fails the test; every modal
// window is then closed with Cancel (No), and so is the main window.
void OnDialog(const std::string &caption, std::function<void(HWND)> lpfnAct);
void OnBox(const std::string &textStart, std::function<void(HWND)> lpfnAct);
// A step for whatever modal window shows next, dialog or box.
void OnModal(std::function<void(HWND)> lpfnAct);
void OnMainWindow(std::function<void()> lpfnAct);
// A main-window step that waits, too, until lpfnReady holds: what the person
// waits to see (the step fails if it never shows).
void WhenMainWindow(const std::string &what, std::function<bool()> lpfnReady, std::function<void()> lpfnAct);

// Starts and stops watching the windows for the steps (the fixtures do it
// for their tests).
void StartPerson();
void StopPerson();

// Delivers messages until every step ran and no modal window runs. False
// (with a failure) if that did not happen.
bool RunSteps();

// --- What a person sees and does ---------------------------------------------------
// The Qt widget behind a window, for input events (the one place the tests
// reach behind the layer's calls); NULL for a bad handle.
QWidget *WidgetOf(HWND hWnd);
// The top-level widget a window lies in (its frame on the screen), or NULL.
QWidget *FrameOf(HWND hWnd);
// A running message box (it answers for its text), not a dialog.
bool IsMessageBox(HWND hModal);
std::string WindowText(HWND hWnd);     // caption of a window, text of a control
std::string BoxText(HWND hBox);        // a message box's text
std::vector<std::string> ListLines();  // the main window's list
void DoubleClickLine(int iLine);       // with the mouse, on line iLine of the main window's list

// --- The program ---------------------------------------------------------------------
// Ends what StartProgram began and resets the program's globals, as a new
// start finds them; fails the test if the text buffer was left locked.
void EndProgram();

// Leaves a lock at lpPath as a station that died an hour ago leaves it: a
// file holding lpHolder's name and a zero ("": empty) whose modification
// time lies an hour back, so it counts as stale.
void PlantStaleLock(const std::string &path, const char *lpHolder = "");
// Leaves a lock at lpPath as a station that holds it now: lpHolder's name
// and a zero, just written (fresh for the stale age, 30 seconds).
void PlantLiveLock(const std::string &path, const char *lpHolder);
// Fails the test for a window, a modal loop or a file left open.
void ExpectNothingLeft();

// A test with a folder of its own: its profile win.ini and the mail directory
// mail/. At its end nothing may be left open.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stores the user name (NULL: none) and the mail directory in the profile.
  void SetUser(const char *lpUser);
  // InitApplication and InitInstance, as WinMain calls them, then a pump.
  void StartProgram();
  // Puts a message into lpTo's mailbox through the store, as another station
  // would: this station's MasterMailMsg and text buffer stay as they were.
  void Deliver(const char *lpTo, const char *lpFrom, const char *lpTitle, const char *lpText,
               SHORT state = STATE_NEW);

  // Makes the users of the mail directory as Setup makes them: an empty
  // mailbox each (a name with none is asked about before a delivery).
  void MakeUsers(std::initializer_list<const char *> users);

  std::string dir;   // this test's folder
  std::string mail;  // the mail directory
};
