// The main window and its message list: caption, lines, commands, refreshes
// (activation, timer, command 9999, during a modal dialog, during a pause of
// another store operation), the second start.
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/system/seams.h"
#include "harness.h"

namespace {

const char END_LINE[] = "- End of Mail -";

std::string Text(HGLOBAL hText) {
  std::string text = (const char *)GlobalLock(hText);
  GlobalUnlock(hText);
  return text;
}

void SetText(HGLOBAL hText, const char *lpText) {
  lstrcpy((char *)GlobalLock(hText), lpText);
  GlobalUnlock(hText);
}

// Posts n timer ticks to the main window, as its running timer queues them.
void Tick(int n) {
  for (int i = 0; i < n; i++) {
    PostMessage(hWndVeskMail, WM_TIMER, REFRESH_TIMER_ID, 0);
    PumpMessages();
  }
}

}  // namespace

struct CaptionCase {
  const char *lpStoredUser;  // NULL: no user name in the profile
  const char *lpCaption;     // expected caption
};

void PrintTo(const CaptionCase &c, std::ostream *lpOut) { *lpOut << (c.lpStoredUser ? c.lpStoredUser : "no user"); }

class CaptionTest : public AppTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, FollowsTheStoredUserName) {
  SetUser(GetParam().lpStoredUser);
  Deliver("alice", "bob", "Hello", "text");
  StartProgram();
  EXPECT_EQ(WindowText(hWndVeskMail), GetParam().lpCaption);
  if (!SetupIsFine) {
    EXPECT_EQ(ListLines(), std::vector<std::string>{END_LINE}) << "not set up: the end line only";
  }
}

INSTANTIATE_TEST_SUITE_P(
    StoredNames, CaptionTest,
    ::testing::Values(CaptionCase{"alice", "Vesk Mail -- User: alice"},
                      CaptionCase{nullptr, "Execute SetUp Menu Item before using"},
                      CaptionCase{"postmast", "Execute SetUp Menu Item before using"},
                      CaptionCase{"alice9", "Execute SetUp Menu Item before using"},
                      CaptionCase{"aliceandbob", "Execute SetUp Menu Item before using"}),
    [](const ::testing::TestParamInfo<CaptionCase> &info) {
      return std::string(info.param.lpStoredUser ? info.param.lpStoredUser : "none");
    });

// The caption's prefix is kept in memory complemented, so the program's
// name cannot be found in it (or patched) as plain text; the caption shows
// it whole before the name.
TEST_F(AppTest, CaptionPrefixIsNotKeptAsPlainText) {
  SetUser("alice");
  StartProgram();
  EXPECT_EQ(WindowText(hWndVeskMail), "Vesk Mail -- User: alice");
  std::string kept(MainTitle, sizeof MainTitle);
  EXPECT_EQ(kept.find("Vesk"), std::string::npos);
  EXPECT_EQ(kept.find("User"), std::string::npos);
}

TEST_F(AppTest, ListsOneLinePerRecordMarkedByState) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached", STATE_READ);
  Deliver("alice", "dave", "Odd state", "twelve", 12);
  StartProgram();
  std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "N  1.  bob  \t14:03:22  Mon Mar 11, 1991 \tLunch");
  EXPECT_EQ(lines[1].substr(0, 14), "R  2.  carol  ");
  EXPECT_EQ(lines[2].substr(0, 13), "R  3.  dave  ") << "any state but new lists as read";
  EXPECT_EQ(lines[3], END_LINE);
  EXPECT_FALSE(Exists("alice.lck")) << "the refresh released its lock";
}

TEST_F(AppTest, EmptyOrMissingMailboxListsTheEndLineOnly) {
  SetUser("alice");
  StartProgram();
  EXPECT_EQ(ListLines(), std::vector<std::string>{END_LINE});
  FILE *lpFile = std::fopen((mail + "/alice.vp").c_str(), "w");
  std::fclose(lpFile);
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  EXPECT_EQ(ListLines(), std::vector<std::string>{END_LINE});
}

TEST_F(AppTest, DamageIsSkippedListedAroundAndReportedOnce) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  const unsigned char negativeLength[] = {TAG_SENDER, 0, 0xFB, 0xFF, 0xFF, 0xFF};
  FILE *lpFile = std::fopen((mail + "/alice.vp").c_str(), "ab");
  std::fwrite(negativeLength, 1, sizeof negativeLength, lpFile);
  std::fclose(lpFile);
  Deliver("alice", "carol", "Behind", "after the damage");
  std::string text;
  OnModal([&](HWND hBox) {
    text = BoxText(hBox);
    SendMessage(hBox, WM_COMMAND, IDOK, 0);
  });
  StartProgram();
  ASSERT_TRUE(PumpUntil([&] { return !text.empty(); }));
  EXPECT_EQ(text, "Mailbox alice.vp is damaged: bytes 211 to 216 were skipped. The messages before and after them are "
                  "listed. The command 'veskmail-cli repair' moves the damaged bytes to alice.damaged.");
  EXPECT_EQ(ListLines().size(), 3u) << "the message behind the damage is listed";
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  PumpMessages();  // a second box would fail the test as unexpected
  EXPECT_EQ(ListLines().size(), 3u);
}

// A read that fails part way (a disk or network error) is not the mailbox's
// end: the list shows the messages read before it, and the status line says
// where the reading stopped and why.
TEST_F(AppTest, AFailedReadIsToldOnTheStatusLine) {
  SetUser("alice");
  const std::string text(16000, 'b');
  for (int i = 0; i < 10; i++) Deliver("alice", "bob", "Big", text.c_str());
  const off_t FAILS_FROM = 131072;  // past the file layer's first buffer
  FileSyscalls.pread = [](int fd, void *p, size_t n, off_t off) -> ssize_t {
    if (off >= FAILS_FROM) {
      errno = EIO;
      return -1;
    }
    return pread(fd, p, n, off);
  };
  StartProgram();
  std::string status = WindowText(hWndStatus);
  FileResetSyscalls();
  const long RECORD = RECORD_FIXED_SIZE + 16001;
  const long READ = FAILS_FROM / RECORD;  // whole records before the failed read
  EXPECT_EQ(ListLines().size(), (size_t)READ + 1);
  EXPECT_EQ(status.substr(0, 19), std::to_string(READ) + " messages, " + std::to_string(READ) + " new; ") << status;
  EXPECT_NE(status.find("; cannot read mailbox alice.vp past byte " + std::to_string(READ * RECORD) + ": " +
                        strerror(EIO)),
            std::string::npos)
      << status;
}

// The status line under the list says what the list is: its counts and
// when it was made, or why it could not be made. The list keeps its end line.
TEST_F(AppTest, StatusLineSaysWhatTheListIsOrWhyItIsNot) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached", STATE_READ);
  StartProgram();
  char szNow[20];
  GetTimeString(szNow, (LONG)time(nullptr));
  std::string status = WindowText(hWndStatus);
  EXPECT_EQ(status.substr(0, 30), "2 messages, 1 new; refreshed a") << status;
  EXPECT_NE(status.find(szNow), std::string::npos) << status << " (now " << szNow << ")";
  std::string listedAt = status.substr(status.size() - 8);

  // Another station holds the mailbox (a live lock): the list stays and
  // says whose the lock is and from when the list is.
  PlantLiveLock(mail + "/alice.lck", "zed");
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  status = WindowText(hWndStatus);
  EXPECT_EQ(status.rfind("Mailbox alice.vp stayed locked by zed ", 0), 0u) << status;
  EXPECT_TRUE(status.ends_with("; the list is from " + listedAt)) << status;
  EXPECT_EQ(ListLines().size(), 3u);
  std::remove((mail + "/alice.lck").c_str());

  // The directory is gone (an unmounted share).
  std::string gone = dir + "/unmounted";
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, gone.c_str()));
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  EXPECT_EQ(WindowText(hWndStatus), "Mail directory " + gone + " cannot be reached: No such file or directory");
  EXPECT_EQ(ListLines().back(), END_LINE);

  SetUser("alice");
  lstrcpy(WhoIAm, "dave");  // a user with no mailbox yet
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  EXPECT_EQ(WindowText(hWndStatus).substr(0, 29), "0 messages, 0 new; refreshed ");
}

// A refresh keeps the selected message selected, also when it moved up
// because a message before it went; a message that went leaves none.
TEST_F(AppTest, RefreshKeepsTheSelectedMessage) {
  SetUser("alice");
  for (const char *lpTitle : {"one", "two", "three"}) Deliver("alice", "bob", lpTitle, "x");
  StartProgram();
  SendMessage(hWndMsgList, LB_SETCURSEL, 1, 0);  // "two"
  Deliver("alice", "carol", "four", "x");
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  EXPECT_EQ(SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0), 1) << "a message added behind moves nothing";
  ASSERT_EQ(DeleteMessage(1), 1);  // as another station of alice's does
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  ASSERT_EQ(SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0), 0) << "\"two\" is message 1 now";
  EXPECT_NE(ListLines()[0].find("\ttwo"), std::string::npos);
  ASSERT_EQ(DeleteMessage(1), 1);
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  EXPECT_EQ(SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0), LB_ERR) << "the selected message is gone";
}

TEST_F(AppTest, DoubleClickOnTheEndLineBeepsAndOpensNothing) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  StartProgram();
  DoubleClickLine(1);
  PumpMessages();
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(ListLines()[0].substr(0, 3), "N  ") << "nothing was fetched";
}

TEST_F(AppTest, DoubleClickFetchesTheMessageMarksItReadAndOpensIt) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached");
  StartProgram();
  bool bOpened = false;
  OnModal([&](HWND hDlg) {  // the Read dialog, over the main window
    bOpened = GetParent(hDlg) == hWndVeskMail && !IsMessageBox(hDlg);
    EndDialog(hDlg, IDCANCEL);
  });
  DoubleClickLine(1);
  ASSERT_TRUE(PumpUntil([&] { return bOpened; }));
  EXPECT_EQ(CurrentMessage, 2);
  EXPECT_STREQ(MasterMailMsg.title, "Minutes");
  EXPECT_EQ(Text(hMasterText), "attached");
  // Back in the main window, the refresh shows the message read.
  ASSERT_TRUE(PumpUntil([&] { return ListLines()[1].substr(0, 3) == "R  "; }));
  EXPECT_EQ(ListLines()[0].substr(0, 3), "N  ");
}

// The line double-clicked names a message that another station removed:
// nothing opens, the list shows the mailbox as it is, and the user is told.
TEST_F(AppTest, FailedFetchRefreshesTheListInsteadOfOpeningTheDialog) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached");
  StartProgram();
  std::remove((mail + "/alice.vp").c_str());  // another station of alice's emptied the mailbox
  Deliver("alice", "bob", "Lunch", "at noon?");
  std::string caption, text;
  OnModal([&](HWND hModal) {  // the first window to open: the word, not the Read dialog
    caption = WindowText(hModal);
    text = BoxText(hModal);
    SendMessage(hModal, WM_COMMAND, IDOK, 0);
  });
  DoubleClickLine(1);
  ASSERT_TRUE(PumpUntil([&] { return !caption.empty(); }));
  EXPECT_EQ(caption, "Vesk Mail");
  EXPECT_EQ(text.find("Your mailbox changed since the list was made (message 2 is no longer the one listed)"), 0u)
      << text;
  EXPECT_EQ(ListLines().size(), 2u) << "the list shows the mailbox as it is now";
}

struct RefusedCase {
  const char *lpName;           // what the user does
  std::function<void()> lpfnAct;  // does it
};

void PrintTo(const RefusedCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class RefusedBeforeSetupTest : public AppTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBeforeSetupTest, ShowsTheSetupErrorOwnedByTheMainWindow) {
  SetUser(nullptr);
  StartProgram();
  std::string text, caption;
  HWND hOwner = nullptr;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  OnModal([&](HWND hBox) {
    text = BoxText(hBox);
    caption = WindowText(hBox);
    hOwner = GetParent(hBox);
    icon = static_cast<QMessageBox *>(WidgetOf(hBox))->icon();
    SendMessage(hBox, WM_COMMAND, IDOK, 0);
  });
  GetParam().lpfnAct();
  ASSERT_TRUE(PumpUntil([&] { return !text.empty(); }));
  EXPECT_EQ(text, "Execute SetUp Menu Item First");
  EXPECT_EQ(caption, "Error");
  EXPECT_EQ(hOwner, hWndVeskMail);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(Beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusedBeforeSetupTest,
    ::testing::Values(RefusedCase{"Send", [] { PostMessage(hWndVeskMail, WM_COMMAND, IDM_SEND, 0); }},
                      RefusedCase{"DoubleClick", [] { DoubleClickLine(0); }}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.lpName); });

TEST_F(AppTest, RefreshesWhenTheWindowBecomesActive) {
  SetUser("alice");
  StartProgram();
  KillTimer(hWndVeskMail, NEWMAIL_TIMER_ID);  // the refreshes of the timer and activation alone
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return other.isActiveWindow(); }));
  Deliver("alice", "bob", "Lunch", "at noon?");
  PumpMessages();
  EXPECT_EQ(ListLines().size(), 1u) << "no refresh while another window is active";
  SetActiveWindow(hWndVeskMail);
  EXPECT_TRUE(PumpUntil([&] { return ListLines().size() == 2; }));
}

TEST_F(AppTest, RefreshesOnEveryThirtiethTick) {
  SetUser("alice");
  StartProgram();
  KillTimer(hWndVeskMail, NEWMAIL_TIMER_ID);  // the refreshes of the timer and activation alone
  EXPECT_EQ(GetTimerElapse(hWndVeskMail, REFRESH_TIMER_ID), 30000u);
  Deliver("alice", "bob", "Lunch", "at noon?");
  Tick(29);
  EXPECT_EQ(ListLines().size(), 1u);
  Tick(1);
  EXPECT_EQ(ListLines().size(), 2u);
  Deliver("alice", "bob", "Again", "and again");
  Tick(29);
  EXPECT_EQ(ListLines().size(), 2u) << "counting starts over after a refresh";
  Tick(1);
  EXPECT_EQ(ListLines().size(), 3u);
}

TEST_F(AppTest, TicksWhileMinimisedAreNotCounted) {
  SetUser("alice");
  StartProgram();
  KillTimer(hWndVeskMail, NEWMAIL_TIMER_ID);  // the refreshes of the timer and activation alone
  Tick(10);
  ShowWindow(hWndVeskMail, SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([] { return IsVeskMailIconic == 1; }));
  Deliver("alice", "bob", "Lunch", "at noon?");
  Tick(40);
  EXPECT_EQ(ListLines().size(), 1u) << "no timed refresh while minimised";
  ShowWindow(hWndVeskMail, SW_RESTORE);
  ASSERT_TRUE(PumpUntil([] { return IsVeskMailIconic == 0; }));
  Deliver("alice", "bob", "Again", "and again");
  size_t iBefore = ListLines().size();
  Tick(19);
  EXPECT_EQ(ListLines().size(), iBefore) << "counting resumed at 10";
  Tick(1);
  EXPECT_EQ(ListLines().size(), 3u);
}

TEST_F(AppTest, CommandNineThousandNineHundredNinetyNineRefreshes) {
  SetUser("alice");
  StartProgram();
  Deliver("alice", "bob", "Lunch", "at noon?");
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  EXPECT_TRUE(PumpUntil([&] { return ListLines().size() == 2; }));
}

TEST_F(AppTest, RefreshDuringAModalDialogKeepsTheTextBuffer) {
  SetUser("alice");
  StartProgram();
  Deliver("alice", "bob", "Lunch", "at noon?");
  bool bChecked = false;
  OnModal([&](HWND hDlg) {
    SetText(hMasterText, "a message being written");
    Tick(REFRESH_TICKS);
    EXPECT_EQ(ListLines().size(), 2u) << "the timer reached the main window during the dialog";
    EXPECT_EQ(GetModalWindow(), hDlg) << "the dialog is still open";
    EXPECT_EQ(Text(hMasterText), "a message being written");
    bChecked = true;
    EndDialog(hDlg, IDCANCEL);
  });
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_SEND, 0);
  EXPECT_TRUE(PumpUntil([&] { return bChecked; }));
}

// A pause of a store operation (its lock attempts while another station
// holds the mailbox) runs the event loop: the window answers meanwhile, yet
// starts no second store operation. A refresh asked for then (a command,
// an activation) runs once the first ends; another command (the Delete key
// on a line) is refused with a beep and a word on the status line.
TEST_F(AppTest, DuringALockPauseTheWindowAnswersButStartsNoSecondOperation) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  StartProgram();
  KillTimer(hWndVeskMail, NEWMAIL_TIMER_ID);  // the refreshes asked for alone
  const std::string lock = mail + "/alice.lck";
  PlantLiveLock(lock, "zed");  // another station's short hold
  bool bReturned = false, bAnsweredMeanwhile = false;
  std::string statusMeanwhile;
  QTimer::singleShot(0, [&] {
    bAnsweredMeanwhile = !bReturned;
    SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
    SendMessage(hWndVeskMail, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessage(hWndMsgList, LB_SETCURSEL, 0, 0);
    QTest::keyClick(WidgetOf(hWndMsgList), Qt::Key_Delete);  // would ask to delete message 1
    statusMeanwhile = WindowText(hWndStatus);
    std::remove(lock.c_str());  // the other station is done
  });
  EXPECT_TRUE(BrowseMessageList()) << "the lock was taken once the other station let go";
  bReturned = true;
  EXPECT_TRUE(bAnsweredMeanwhile) << "the window's events ran during the pause";
  EXPECT_EQ(statusMeanwhile, "Busy: the mail operation under way must end first.");
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(WindowText(hWndStatus).substr(0, 18), "1 message, 1 new; ");
  Deliver("alice", "carol", "Later", "x");
  EXPECT_TRUE(PumpUntil([] { return ListLines().size() == 3; })) << "the refresh asked for ran after the first";
}

TEST_F(AppTest, SecondStartRestoresAndActivatesTheFirst) {
  SetUser("alice");
  StartProgram();
  ShowWindow(hWndVeskMail, SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([] { return IsIconic(hWndVeskMail) != 0; }));
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VESKMAIL_PROFILE", QString::fromStdString(InstanceProfile));
  second.setProcessEnvironment(env);
  second.start(VESKMAIL_BINARY, QStringList());
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(PumpUntil([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(PumpUntil([] { return !IsIconic(hWndVeskMail) && GetActiveWindow() == hWndVeskMail; }));
  EXPECT_EQ(WindowCount(), 3) << "the main window, its list box and status line, nothing more";
}

TEST_F(AppTest, StartWithAnotherProfileRunsBesideThisOne) {
  SetUser("alice");
  StartProgram();
  QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  auto Locks = [&] { return QDir(runtime).entryList({"veskmail-*.lock"}).size(); };
  qsizetype iLocksBefore = Locks();
  QProcess station;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VESKMAIL_PROFILE", QString::fromStdString(dir + "/other.ini"));
  station.setProcessEnvironment(env);
  station.start(VESKMAIL_BINARY, QStringList());
  ASSERT_TRUE(station.waitForStarted());
  // It takes the lock of an instance of its own and goes on running.
  EXPECT_TRUE(PumpUntil([&] { return Locks() > iLocksBefore || station.state() == QProcess::NotRunning; }));
  EXPECT_EQ(station.state(), QProcess::Running);
  station.kill();
  station.waitForFinished();
}

// The File menu ends with Exit after a separator; Ctrl+Q closes the main
// window as the close box does.
TEST_F(AppTest, CtrlQClosesTheMainWindow) {
  SetUser("alice");
  StartProgram();
  QWidget *lpMain = WidgetOf(hWndVeskMail);
  ASSERT_NE(lpMain, nullptr);
  lpMain->activateWindow();
  QTest::keyClick(lpMain, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(PumpUntil([] { return !IsWindow(hWndVeskMail); })) << "Ctrl+Q closed the window";
}

// Enter on a selected line opens it, as a double-click does.
TEST_F(AppTest, EnterOnASelectedLineOpensIt) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached");
  StartProgram();
  int nOpened = 0;
  OnModal([&](HWND hDlg) {
    nOpened++;
    EndDialog(hDlg, IDCANCEL);
  });
  SendMessage(hWndMsgList, LB_SETCURSEL, 1, 0);
  QWidget *lpList = WidgetOf(hWndMsgList);
  lpList->setFocus();
  QTest::keyClick(lpList, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return nOpened == 1; }));
  EXPECT_EQ(CurrentMessage, 2);
  EXPECT_STREQ(MasterMailMsg.title, "Minutes");
}
