// The window tests' harness: pumping, the watcher of modal windows, the
// per-test profile and mail directory, and the program's start and end.
#include "harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "platform/window_internal.h"

HINSTANCE TestInstance = nullptr;
std::string InstanceProfile;
int Beeps = 0;

namespace {

const int WAIT_LIMIT_MS = 10000;  // a window or event that has not come by then will not
const int WATCH_PERIOD_MS = 10;

std::deque<std::function<void(HWND)>> g_Actions;  // WhenModal actions still waiting
WORD g_wLastActedOn = 0;                          // serial of the modal window acted on last
QElapsedTimer g_Waiting;                          // since the front action began to wait
QTimer *g_lpWatcher = nullptr;
std::vector<std::string> g_Strays;                // modal windows nobody waited for
BEEPPROC g_lpfnPrevBeep = nullptr;

void CountBeep(UINT) { Beeps++; }

// Closes a modal window the test did not expect, with the button that
// changes nothing.
void CloseStray(HWND hModal) {
  g_Strays.push_back(hModal->kind == WindowKind::MessageBox ? MessageBoxText(hModal) : WindowText(hModal));
  if (hModal->kind == WindowKind::MessageBox) {
    for (int id : {IDNO, IDCANCEL, IDOK})
      if (SendMessage(hModal, WM_COMMAND, id, 0)) break;
  } else {
    EndDialog(hModal, IDCANCEL);
  }
}

void Watch() {
  HWND hModal = GetModalWindow();
  bool bFresh = hModal && IsWindowVisible(hModal) && hModal->serial != g_wLastActedOn;
  if (bFresh) {
    g_wLastActedOn = hModal->serial;
    if (g_Actions.empty()) return CloseStray(hModal);
    std::function<void(HWND)> lpfnAct = std::move(g_Actions.front());
    g_Actions.pop_front();
    g_Waiting.restart();
    lpfnAct(hModal);
    return;
  }
  if (!g_Actions.empty() && g_Waiting.elapsed() > WAIT_LIMIT_MS) {
    ADD_FAILURE() << "a modal window the test waited for did not open";
    g_Actions.clear();
  }
}

void WaitBriefly() {
  QEventLoop loop;
  QTimer::singleShot(WATCH_PERIOD_MS, &loop, &QEventLoop::quit);
  loop.exec();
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

bool PumpUntil(const std::function<bool()> &lpfnDone) {
  QElapsedTimer clock;
  clock.start();
  PumpMessages();
  while (!lpfnDone()) {
    if (clock.elapsed() > WAIT_LIMIT_MS) return false;
    WaitBriefly();
    PumpMessages();
  }
  return true;
}

void WhenModal(std::function<void(HWND)> lpfnAct) {
  if (g_Actions.empty()) g_Waiting.restart();
  g_Actions.push_back(std::move(lpfnAct));
}

std::string WindowText(HWND hWnd) {
  char szText[512];
  GetWindowText(hWnd, szText, sizeof szText);
  return szText;
}

std::string MessageBoxText(HWND hBox) {
  char szText[512];
  GetDlgItemText(hBox, MSGBOX_TEXT_ID, szText, sizeof szText);
  return szText;
}

void WindowTest::SetUp() {
  std::string tmpl = std::filesystem::path(InstanceProfile).parent_path().string() + "/test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  mail = dir + "/mail";
  ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);
  setenv("VESKMAIL_PROFILE", (dir + "/win.ini").c_str(), 1);
  VPLockPauseMs = 1;
  Beeps = 0;
  g_lpfnPrevBeep = SetBeepHook(CountBeep);
  g_Actions.clear();
  g_Strays.clear();
  g_wLastActedOn = 0;
  g_lpWatcher = new QTimer();
  QObject::connect(g_lpWatcher, &QTimer::timeout, g_lpWatcher, Watch);
  g_lpWatcher->start(WATCH_PERIOD_MS);
}

void WindowTest::TearDown() {
  PumpMessages();
  EXPECT_EQ(WindowCount(), 0) << "a window was left open";
  EXPECT_EQ(GetModalWindow(), nullptr) << "a modal window is still running";
  EXPECT_TRUE(g_Actions.empty()) << "a modal window the test waited for did not open";
  for (const std::string &text : g_Strays) ADD_FAILURE() << "an unexpected modal window opened: " << text;
  delete g_lpWatcher;
  g_lpWatcher = nullptr;
  SetBeepHook(g_lpfnPrevBeep);
  VPLockPauseMs = LOCK_RETRY_PAUSE_MS;
  setenv("VESKMAIL_PROFILE", InstanceProfile.c_str(), 1);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void AppTest::TearDown() {
  if (IsWindow(hWndVeskMail)) DestroyWindow(hWndVeskMail);
  PumpMessages();
  CleanUp();
  UnregisterClass(MAIN_CLASS_NAME, TestInstance);
  hWndVeskMail = hWndMsgList = nullptr;
  RefreshCount = IsVeskMailIconic = 0;
  SetupIsFine = 0;
  WindowTest::TearDown();
}

void AppTest::SetUser(const char *lpUser) {
  if (lpUser) {
    ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_USER, lpUser));
  }
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, mail.c_str()));
}

void AppTest::StartProgram() {
  ASSERT_TRUE(InitApplication(TestInstance));
  ASSERT_TRUE(InitInstance(TestInstance, SW_SHOWNORMAL));
  PumpMessages();
}

void AppTest::Deliver(const char *lpTo, const char *lpFrom, const char *lpTitle, const char *lpText, SHORT state) {
  const LONG SEND_TIME = 668700202;  // Mon Mar 11 14:03:22 1991 UTC
  HGLOBAL hOwn = hMasterText ? 0 : GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  if (hOwn) hMasterText = hOwn;
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  MasterMailMsg.version = MAILMSG_VERSION;
  lstrcpy(MasterMailMsg.sender, lpFrom);
  lstrcpy(MasterMailMsg.recipient, lpTo);
  lstrcpyn(MasterMailMsg.title, lpTitle, sizeof MasterMailMsg.title);
  MasterMailMsg.sendTime = SEND_TIME;
  MasterMailMsg.state = state;
  char *lpBuffer = (char *)GlobalLock(hMasterText);
  lstrcpyn(lpBuffer, lpText, TEXT_BUFFER_SIZE);
  GlobalUnlock(hMasterText);
  MasterMailMsg.textLen = lstrlen(lpText) + 1;
  EXPECT_TRUE(AppendMessage()) << VPErrorText;
  if (hOwn) {
    GlobalFree(hOwn);
    hMasterText = 0;
  }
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
  QListView *lpView = qobject_cast<QListView *>(hWndMsgList->widget.data());
  ASSERT_NE(lpView, nullptr);
  QRect rect = lpView->visualRect(lpView->model()->index(iLine, 0));
  ASSERT_TRUE(rect.isValid()) << "line " << iLine << " is not shown";
  // What a person's double-click delivers: press, release, press, double-click, release.
  QWidget *lpViewport = lpView->viewport();
  QTest::mouseClick(lpViewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mousePress(lpViewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(lpViewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseRelease(lpViewport, Qt::LeftButton, Qt::NoModifier, rect.center());
}

bool AppTest::Exists(const std::string &name) const {
  struct stat st;
  return stat((mail + "/" + name).c_str(), &st) == 0;
}
