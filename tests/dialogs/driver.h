// The dialog tests' person at the station: on top of the shared support,
// steps that act on the program's windows as they show, through input events
// where a person would act, and the fixture that starts the program as a user.
#pragma once

#include <QtCore/qnamespace.h>

#include <functional>
#include <string>
#include <vector>

#include "guitest.h"
#include "mailfile.h"
#include "res/dialogs.h"

// --- Input, as a person gives it --------------------------------------------
void Click(HWND hDlg, int iId);                     // a mouse click on a control
void ClickBoxButton(HWND hBox, int iAnswer);        // a mouse click on a message box's IDOK, IDCANCEL, IDYES, IDNO
void TypeInto(HWND hDlg, int iId, const std::string &text);  // click into an edit, clear it, type
// Keys go where the window system sends them: to an open popup (a menu, a
// completion list) while one is open, else to the widget with the focus.
void Type(const std::string &text);                 // keys, one per character ("\n": Enter)
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);  // one key
// One key to the focus, queued: it arrives after the step returns, as a
// key whose handling opens a modal window must (a step cannot wait inside
// the window it opens).
void PressQueued(Qt::Key key);
void ChooseMenuItem(char cPopup, char cItem);       // Alt+letter opens the popup, the letter picks the item
void CloseMainWindow();                             // the window's close button

// --- What a person sees -------------------------------------------------------
std::string ItemText(HWND hDlg, int iId);
std::vector<std::string> PopupLines();  // the lines of an open popup list (what a completion offers); none: {}
// Fails the test unless the box hBox stands centred over the window hWnd,
// as the screen shows them.
void ExpectCentredOver(HWND hBox, HWND hWnd);

// --- Mail files ------------------------------------------------------------------
typedef StoredMessage Record;
std::vector<Record> ReadMailbox(const std::string &mailDir, const char *lpUser);  // every whole record
std::string FileBytes(const std::string &path);     // a file's bytes ("" if missing)
// Runs the command-line client as lpUser on mailDir, a station of its own in
// a process of its own ("delete 1"). Returns its exit status.
int OtherStation(const std::string &mailDir, const char *lpUser, const std::string &command);

class StationTest : public GuiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stores the user name (NULL: none) and this test's mail directory in the
  // profile, then starts the program as WinMain does and lets it settle.
  void StartProgram(const char *lpUser);
  std::vector<Record> Mailbox(const char *lpUser) const { return ReadMailbox(mail, lpUser); }
  std::string Profile(const char *lpKey) const;     // a key of the "Vesk Mail" section, "" if absent
};
