// The tests' support: pumping, the watcher of modal windows, what a person
// sees and does, the per-test folder, and the program's start and end.
#include "guitest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QAbstractItemView>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "platform/window/internal.h"

namespace {

const int WATCH_PERIOD_MS = 10;

QTimer *g_lpWatcher = nullptr;
std::set<WORD> g_Seen;  // serials of the modal windows looked at

void WaitBriefly() {
  QEventLoop loop;
  QTimer::singleShot(WATCH_PERIOD_MS, &loop, &QEventLoop::quit);
  loop.exec();
}

void Look(const MODALLOOK &lpfnLook) {
  HWND hModal = GetModalWindow();
  if (hModal && !IsWindowVisible(hModal)) return;  // still opening: look again once it shows
  bool bFresh = hModal && g_Seen.insert(hModal->serial).second;
  lpfnLook(hModal, bFresh);
}

}  // namespace

void PumpMessages() {
  MSG msg;
  for (int iRound = 0; iRound < 5; iRound++) {
    QCoreApplication::sendPostedEvents();
    while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;  // the main window's end; the test goes on
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
}

bool PumpUntil(const std::function<bool()> &lpfnDone, int iLimitMs) {
  QElapsedTimer clock;
  clock.start();
  PumpMessages();
  while (!lpfnDone()) {
    if (clock.elapsed() > iLimitMs) return false;
    WaitBriefly();
    PumpMessages();
  }
  return true;
}

void StartWatching(MODALLOOK lpfnLook) {
  StopWatching();
  g_Seen.clear();
  g_lpWatcher = new QTimer();
  QObject::connect(g_lpWatcher, &QTimer::timeout, g_lpWatcher, [lpfnLook] { Look(lpfnLook); });
  g_lpWatcher->start(WATCH_PERIOD_MS);
}

void StopWatching() {
  delete g_lpWatcher;
  g_lpWatcher = nullptr;
}

QWidget *WidgetOf(HWND hWnd) { return IsWindow(hWnd) ? hWnd->widget.data() : nullptr; }

QWidget *FrameOf(HWND hWnd) { return IsWindow(hWnd) ? TopWidgetOf(hWnd) : nullptr; }

bool IsMessageBox(HWND hModal) { return IsWindow(hModal) && hModal->kind == WindowKind::MessageBox; }

void CloseModal(HWND hModal) {
  if (IsMessageBox(hModal)) {
    for (int id : {IDNO, IDCANCEL, IDOK})
      if (SendMessage(hModal, WM_COMMAND, id, 0)) break;
  } else {
    EndDialog(hModal, IDCANCEL);
  }
}

std::string Describe(HWND hModal) {
  return IsMessageBox(hModal) ? "message box \"" + BoxText(hModal) + "\""
                                                : "dialog \"" + WindowText(hModal) + "\"";
}

std::string WindowText(HWND hWnd) {
  char szText[512];
  GetWindowText(hWnd, szText, sizeof szText);
  return szText;
}

std::string BoxText(HWND hBox) {
  char szText[2048];
  GetDlgItemText(hBox, MSGBOX_TEXT_ID, szText, sizeof szText);
  return szText;
}

std::vector<std::string> ListLines() {
  std::vector<std::string> lines;
  int iCount = (int)SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < iCount; i++) {
    std::string line((size_t)SendMessage(hWndMsgList, LB_GETTEXTLEN, i, 0), '\0');
    SendMessage(hWndMsgList, LB_GETTEXT, i, (LPARAM)line.data());
    lines.push_back(line);
  }
  return lines;
}

void DoubleClickLine(int iLine) {
  QAbstractItemView *lpView = qobject_cast<QAbstractItemView *>(WidgetOf(hWndMsgList));
  ASSERT_NE(lpView, nullptr);
  QRect rect = lpView->visualRect(lpView->model()->index(iLine, 0));
  ASSERT_TRUE(rect.isValid()) << "line " << iLine << " is not shown";
  // What a double-click delivers: press, release, the double-click (the
  // second press) and its release.
  QWidget *lpViewport = lpView->viewport();
  QTest::mouseClick(lpViewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(lpViewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseRelease(lpViewport, Qt::LeftButton, Qt::NoModifier, rect.center());
}

void EndProgram() {
  if (hMasterText) {
    EXPECT_EQ(GlobalLockCount(hMasterText), 0) << "the text buffer was left locked";
  }
  if (IsWindow(hWndVeskMail)) DestroyWindow(hWndVeskMail);
  PumpMessages();
  CleanUp();
  UnregisterClass(MAIN_CLASS_NAME, TestInstance);
  // The children went with the main window. A handle left behind could name
  // the next start's main window (its memory used again), which the layout
  // of the first WM_SIZE would then move as the status line.
  hWndVeskMail = hWndMsgList = hWndStatus = nullptr;
  RefreshCount = IsVeskMailIconic = 0;
  SetupIsFine = 0;
  lstrcpy(WhoIAm, DEFAULT_USER);
}

void ExpectNothingLeft() {
  EXPECT_EQ(WindowCount(), 0) << "a window was left open";
  EXPECT_EQ(GetModalWindow(), nullptr) << "a modal window is still running";
  EXPECT_EQ(FileOpenCount(), 0) << "a file was left open";
}

void GuiTest::SetUp() {
  std::string tmpl = TestRoot + "/test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  mail = dir + "/mail";
  ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);
  setenv("VESKMAIL_PROFILE", (dir + "/win.ini").c_str(), 1);
  // The user's own files (trash, sent mail, drafts) go into the test's
  // folder, never into the home of whoever runs the tests.
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  VPLockSettings.iPauseMs = 1;
  VPLockSettings.nWatchRenewals = 0;  // a stale lock is asked about at once: the watch before is the lock tests' own
}

void GuiTest::TearDown() {
  PumpMessages();
  ExpectNothingLeft();
  StopWatching();
  VPLockSettings.iPauseMs = LOCK_RETRY_PAUSE_MS;
  VPLockSettings.nWatchRenewals = LOCK_WATCH_RENEWALS;
  setenv("VESKMAIL_PROFILE", InstanceProfile.c_str(), 1);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void GuiTest::SetUser(const char *lpUser) {
  if (lpUser) {
    ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_USER, lpUser));
  }
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, mail.c_str()));
}

void GuiTest::StartProgram() {
  ASSERT_TRUE(InitApplication(TestInstance));
  ASSERT_TRUE(InitInstance(TestInstance, SW_SHOWNORMAL));
  PumpMessages();
}

void GuiTest::MakeUsers(std::initializer_list<const char *> users) {
  for (const char *lpUser : users) {
    FILE *lpFile = fopen((mail + "/" + lpUser + ".vp").c_str(), "ab");
    ASSERT_NE(lpFile, nullptr) << lpUser;
    fclose(lpFile);
  }
}

void GuiTest::Deliver(const char *lpTo, const char *lpFrom, const char *lpTitle, const char *lpText, SHORT state) {
  const LONG SEND_TIME = 668700202;  // Mon Mar 11 14:03:22 1991 UTC
  MailMsg saved = MasterMailMsg;
  HGLOBAL hOwn = hMasterText ? 0 : GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  if (hOwn) hMasterText = hOwn;
  std::string savedText = (const char *)GlobalLock(hMasterText);
  GlobalUnlock(hMasterText);
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  MasterMailMsg.version = MAILMSG_VERSION;
  lstrcpy(MasterMailMsg.sender, lpFrom);
  lstrcpy(MasterMailMsg.recipient, lpTo);
  lstrcpyn(MasterMailMsg.title, lpTitle, sizeof MasterMailMsg.title);
  MasterMailMsg.sendTime = SEND_TIME;
  MasterMailMsg.state = state;
  lstrcpyn((char *)GlobalLock(hMasterText), lpText, TEXT_BUFFER_SIZE);
  GlobalUnlock(hMasterText);
  MasterMailMsg.textLen = lstrlen(lpText) + 1;
  EXPECT_TRUE(AppendMessage()) << VPErrorText;
  MasterMailMsg = saved;
  lstrcpy((char *)GlobalLock(hMasterText), savedText.c_str());
  GlobalUnlock(hMasterText);
  if (hOwn) {
    GlobalFree(hOwn);
    hMasterText = 0;
  }
}

void PlantLiveLock(const std::string &path, const char *lpHolder) {
  FILE *lpLock = std::fopen(path.c_str(), "wb");
  if (lpHolder[0]) std::fwrite(lpHolder, 1, strlen(lpHolder) + 1, lpLock);
  std::fclose(lpLock);
}

void PlantStaleLock(const std::string &path, const char *lpHolder) {
  PlantLiveLock(path, lpHolder);
  struct timespec old[2];
  clock_gettime(CLOCK_REALTIME, &old[0]);
  old[0].tv_sec -= 3600;
  old[1] = old[0];
  utimensat(AT_FDCWD, path.c_str(), old, 0);
}
