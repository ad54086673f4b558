// The find bar, newest first, new mail at a glance and whole titles: by the
// keys a user presses, with deliveries arriving while the list is filtered.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include "harness.h"
#include "res/dialogs.h"

namespace {

// The numbers of the messages the list shows, top row first (the end line
// aside), as the lines say them.
std::vector<int> ShownNumbers() {
  std::vector<int> numbers;
  int nRows = (int)SendMessage(hWndMsgList, LB_GETSHOWNCOUNT, 0, 0);
  for (int iRow = 0; iRow < nRows; iRow++) {
    int i = (int)SendMessage(hWndMsgList, LB_GETSHOWNINDEX, iRow, 0);
    std::string line((size_t)SendMessage(hWndMsgList, LB_GETTEXTLEN, i, 0), '\0');
    SendMessage(hWndMsgList, LB_GETTEXT, i, (LPARAM)line.data());
    if (line != END_OF_MAIL_LINE) numbers.push_back(atoi(line.c_str() + 3));
    else EXPECT_EQ(iRow, nRows - 1) << "the end line is the last row";
  }
  return numbers;
}

// The number of the message the selected line shows, 0 when none.
int SelectedNumber() {
  int i = (int)SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0);
  return i == LB_ERR ? 0 : i + 1;
}

std::string Status() { return WindowText(hWndStatus); }

void Key(HWND hWnd, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(WidgetOf(hWnd), key, modifiers);
  PumpMessages();
}

// Ctrl+F on the main window, as the menu's shortcut takes it.
void OpenFindBar() {
  FrameOf(hWndVeskMail)->activateWindow();
  QTest::keyClick(FrameOf(hWndVeskMail), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([] { return hWndFindField && GetFocus() == hWndFindField; })) << "the field has the focus";
}

// Typed key by key, letters past ASCII as a keyboard layout sends them.
void Type(const char *lpText) {
  for (QChar c : QString::fromUtf8(lpText)) {
    QKeyEvent press(QEvent::KeyPress, c.unicode() < 0x80 ? (int)c.toUpper().unicode() : (int)Qt::Key_unknown,
                    Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(WidgetOf(hWndFindField), &press);
    QCoreApplication::sendEvent(WidgetOf(hWndFindField), &release);
  }
  PumpMessages();
}

void ClearField() {
  QWidget *lpField = WidgetOf(hWndFindField);
  QTest::keyClick(lpField, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(lpField, Qt::Key_Backspace);
  PumpMessages();
}

}  // namespace

TEST_F(AppTest, FindBarFiltersAsTypedAndKeepsTheMailboxNumbers) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch on Friday", "at noon");
  Deliver("alice", "carol", "Minutes", "see the report");
  Deliver("alice", "bob", "Caf\xc3\xa9 at the \xc3\x89" "COLE", "x", STATE_READ);
  StartProgram();
  OpenFindBar();
  Type("LUNCH");
  EXPECT_EQ(ShownNumbers(), std::vector<int>{1});
  EXPECT_EQ(Status(), "1 of 3 messages matches");

  // Deliveries while filtered: the one that matches shows, with its number.
  Deliver("alice", "dave", "Lunch again", "x");
  Deliver("alice", "dave", "Budget", "x");
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  PumpMessages();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{1, 4}));
  EXPECT_EQ(Status(), "2 of 5 messages match");

  // Down goes to the results; Enter opens the message the line shows.
  Key(hWndFindField, Qt::Key_Down);
  EXPECT_EQ(GetFocus(), hWndMsgList);
  EXPECT_EQ(SelectedNumber(), 1);
  Key(hWndMsgList, Qt::Key_Down);
  int nOpened = 0;
  OnModal([&](HWND hDlg) {
    nOpened++;
    EndDialog(hDlg, IDCANCEL);
  });
  Key(hWndMsgList, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return nOpened == 1; }));
  EXPECT_EQ(CurrentMessage, 4);
  EXPECT_STREQ(MasterMailMsg.title, "Lunch again");

  // Letters past ASCII in either case; the texts only when asked.
  SetFocus(hWndFindField);
  ClearField();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{1, 2, 3, 4, 5})) << "an empty field shows all";
  Type("caf\xc3\xa9 \xc3\xa9" "cole");
  EXPECT_EQ(ShownNumbers(), std::vector<int>{3});
  ClearField();
  Type("report");
  EXPECT_EQ(ShownNumbers(), std::vector<int>{});
  EXPECT_EQ(Status(), "0 of 5 messages match");
  QTest::mouseClick(WidgetOf(hWndFindTexts), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_TRUE(PumpUntil([] { return ShownNumbers() == std::vector<int>{2}; })) << "after a pause, the texts";

  // Pasted nonsense: a search longer than any title, control characters.
  QCheckBox *lpTexts = qobject_cast<QCheckBox *>(WidgetOf(hWndFindTexts));
  ASSERT_NE(lpTexts, nullptr);
  lpTexts->click();  // back to senders and titles
  PumpMessages();
  SetFocus(hWndFindField);
  ClearField();
  QApplication::clipboard()->setText(QString(10000, QChar('x')));
  Key(hWndFindField, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(ShownNumbers(), std::vector<int>{});
  ClearField();
  QApplication::clipboard()->setText(QString::fromUtf8("\x01\x1b[2J\x7f"));
  Key(hWndFindField, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{})) << "\"[2J\" is a word, the controls blanks";
  ClearField();

  // Escape shows everything again and hands the keys to the list.
  Key(hWndFindField, Qt::Key_Escape);
  EXPECT_EQ(hWndFindField, nullptr) << "the bar closed";
  EXPECT_EQ(GetFocus(), hWndMsgList);
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Status().rfind("5 messages, 3 new; refreshed at ", 0), 0u) << Status();
}

TEST_F(AppTest, NewestFirstPutsNewMailOnTopAndTheKeysWorkAtStart) {
  SetUser("alice");
  Deliver("alice", "bob", "One", "x", STATE_READ);
  Deliver("alice", "bob", "Two", "x");
  Deliver("alice", "bob", "Three", "x");
  StartProgram();
  EXPECT_EQ(GetFocus(), hWndMsgList) << "the list has the keys at start";
  EXPECT_EQ(SelectedNumber(), 2) << "the first new message is selected";
  Key(hWndMsgList, Qt::Key_N);
  EXPECT_EQ(SelectedNumber(), 3) << "Next New";
  Key(hWndMsgList, Qt::Key_N);
  EXPECT_EQ(SelectedNumber(), 2) << "Next New goes on from the top";
  Key(hWndMsgList, Qt::Key_Up);
  EXPECT_EQ(SelectedNumber(), 1) << "the arrows move at once";

  SendMessage(hWndVeskMail, WM_COMMAND, IDM_NEWEST_FIRST, 0);
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(SelectedNumber(), 1) << "the selection stays on its message";
  Key(hWndMsgList, Qt::Key_Home);
  Deliver("alice", "carol", "Four", "x");
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  PumpMessages();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(SendMessage(hWndMsgList, LB_GETTOPINDEX, 0, 0), 3) << "new mail shows at the top, in sight";

  // Kept in the profile: the next start is newest first, the newest new
  // message selected; with nothing new, the newest.
  EndProgram();
  StartProgram();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(SelectedNumber(), 4);
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_NEWEST_FIRST, 0);
  EndProgram();
  StartProgram();
  EXPECT_EQ(ShownNumbers(), (std::vector<int>{1, 2, 3, 4})) << "the other order, kept too";
}

TEST_F(AppTest, ALongTitleIsCutWithAnEllipsisAndReadWhole) {
  SetUser("alice");
  std::string title = "A title long enough to pass the edge of any list this window shows, and on, ";
  title += "to the last of its letters: end";
  Deliver("alice", "bob", title.c_str(), "x");
  StartProgram();
  MoveWindow(hWndVeskMail, 0, 0, 420, 300, TRUE);
  PumpMessages();
  QAbstractItemView *lpView = qobject_cast<QAbstractItemView *>(WidgetOf(hWndMsgList));
  ASSERT_NE(lpView, nullptr);
  QRect line = lpView->visualRect(lpView->model()->index(0, 0));
  QPoint at(lpView->viewport()->width() / 2, line.center().y());
  QHelpEvent help(QEvent::ToolTip, at, lpView->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(lpView->viewport(), &help);
  EXPECT_EQ(QToolTip::text().toStdString(), title) << "the cut line's title, whole";
  QToolTip::hideText();

  std::string shown;
  OnModal([&](HWND hDlg) {
    char szTitle[256];
    GetDlgItemText(hDlg, IDC_READ_TITLE, szTitle, sizeof szTitle);
    shown = szTitle;
    EndDialog(hDlg, IDCANCEL);
  });
  Key(hWndMsgList, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown, title) << "the Read dialog's title field";
}
