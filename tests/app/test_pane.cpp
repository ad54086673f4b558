// The reading pane: opened by its key, it shows the selected message, marks
// it read after the profile's delay, follows the arrows, deletes from its
// button, replies from the Message menu's key, resizes by its bar, and is
// kept across starts.
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "harness.h"
#include "res/dialogs.h"

namespace {

void Key(HWND hWnd, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(WidgetOf(hWnd), key, modifiers);
  PumpMessages();
}

// A key the main window's menu takes (its shortcut), as a person presses it.
void MenuKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  FrameOf(hWndVeskMail)->activateWindow();
  QTest::keyClick(FrameOf(hWndVeskMail), key, modifiers);
  PumpMessages();
}

HWND Pane(int id) { return GetDlgItem(hWndVeskMail, id); }
std::string PaneText(int id) { return WindowText(Pane(id)); }

std::string Line(int i) {
  std::vector<std::string> lines = ListLines();
  return i < (int)lines.size() ? lines[(size_t)i] : "";
}

std::string Profile(const char *lpKey) {
  char szValue[64];
  GetProfileString(PROFILE_SECTION, lpKey, "", szValue, sizeof szValue);
  return szValue;
}

class PaneTest : public AppTest {};

TEST_F(PaneTest, ShowsTheSelectedMessageMarksItReadAndActsOnIt) {
  SetUser("carol");
  WriteProfileString(PROFILE_SECTION, "VeskMail Mark Read Seconds", "0");
  Deliver("carol", "alice", "Old news", "read before", STATE_READ);
  Deliver("carol", "bob", "Lunch on Friday", "Shall we meet at noon?");
  Deliver("carol", "dave", "Minutes", "The minutes of the meeting.");
  StartProgram();
  ASSERT_EQ(Pane(IDC_PANE_TEXT), nullptr) << "no pane until it is asked for";

  MenuKey(Qt::Key_F8);
  ASSERT_NE(Pane(IDC_PANE_TEXT), nullptr) << "F8 opens the pane";
  EXPECT_EQ(GetFocus(), hWndMsgList) << "the keys stay on the list";
  EXPECT_EQ(PaneText(IDC_PANE_FROM), "bob") << "the first new message, selected at start, shows";
  EXPECT_EQ(PaneText(IDC_PANE_TITLE), "Lunch on Friday");
  EXPECT_EQ(PaneText(IDC_PANE_TEXT), "Shall we meet at noon?");
  EXPECT_NE(PaneText(IDC_PANE_TIME), "");
  EXPECT_TRUE(PumpUntil([] { return Line(1).rfind("R  2.", 0) == 0; })) << "shown, it is marked read: " << Line(1);
  EXPECT_EQ(Line(2).substr(0, 5), "N  3.") << "the next one is not";

  Key(hWndMsgList, Qt::Key_Down);
  EXPECT_EQ(PaneText(IDC_PANE_FROM), "dave") << "the pane follows the selection";
  EXPECT_EQ(PaneText(IDC_PANE_TEXT), "The minutes of the meeting.");

  // Ctrl+R from the Message menu: a reply to the message the pane shows. The
  // key is pressed once the step is over: the dialog runs a loop of its own.
  OnMainWindow([] { QTimer::singleShot(0, [] { MenuKey(Qt::Key_R, Qt::ControlModifier); }); });
  OnDialog("Send Mail: Separate recipient(s) by spaces", [](HWND hDlg) {
    char szTo[64], szTitle[160];
    GetDlgItemText(hDlg, IDC_SEND_TO, szTo, sizeof szTo);
    GetDlgItemText(hDlg, IDC_SEND_TITLE, szTitle, sizeof szTitle);
    EXPECT_STREQ(szTo, "dave");
    EXPECT_STREQ(szTitle, "Re: Minutes");
    SendMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
  });
  ASSERT_TRUE(RunSteps());

  // Delete from the pane: the message goes to the trash, the pane shows the
  // message now selected.
  QTest::mouseClick(WidgetOf(Pane(IDC_PANE_DELETE)), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([] { return ListLines().size() == 3; })) << "two messages and the end line";
  EXPECT_EQ(Line(1).find("dave"), std::string::npos);
  EXPECT_NE(PaneText(IDC_PANE_FROM), "dave") << "the deleted message no longer shows";

  // The bar moves with the arrow keys; its place and the pane are kept.
  RECT before, after;
  GetWindowRect(Pane(IDC_PANE_TEXT), &before);
  SetFocus(Pane(IDC_PANE_BAR));
  Key(Pane(IDC_PANE_BAR), Qt::Key_Left);
  Key(Pane(IDC_PANE_BAR), Qt::Key_Left);
  GetWindowRect(Pane(IDC_PANE_TEXT), &after);
  EXPECT_GT(after.right - after.left, before.right - before.left) << "the pane took room from the list";
  EndProgram();
  EXPECT_EQ(Profile("VeskMail Pane"), "1");
  EXPECT_NE(Profile("VeskMail Pane Size"), "45") << "the size dragged is kept";
  StartProgram();
  ASSERT_NE(Pane(IDC_PANE_TEXT), nullptr) << "the next start opens it again";
  GetWindowRect(Pane(IDC_PANE_TEXT), &before);
  EXPECT_EQ(before.right - before.left, after.right - after.left) << "at the size kept";
  MenuKey(Qt::Key_F8);
  EXPECT_EQ(Pane(IDC_PANE_TEXT), nullptr) << "F8 closes it";
  EXPECT_EQ(Profile("VeskMail Pane"), "0");
}

}  // namespace
