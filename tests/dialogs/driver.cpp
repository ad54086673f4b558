// The person at the station (steps on the windows as they show, input
// events), the mail-file readers, and the per-test profile and mail folder.
#include "driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>

#include "platform/window_internal.h"

namespace {

const int STEP_WAIT_MS = 10000;   // a window that has not shown by then will not
const int RUN_WAIT_MS = 120000;   // bound of a whole run of steps
const int WATCH_PERIOD_MS = 10;

enum class StepKind { Dialog, Box, MainWindow };

struct Step {
  StepKind kind;                      // what it waits for
  std::string name;                   // the dialog's caption, how the box's text begins, what the main window shows
  std::function<void(HWND)> lpfnAct;  // what the person does then
  std::function<bool()> lpfnReady;    // main window: what must hold as well (NULL: nothing)
};

std::deque<Step> g_Steps;
std::set<WORD> g_Seen;          // serials of the modal windows that have shown
QElapsedTimer g_Waiting;        // since the front step began to wait
QTimer *g_lpWatcher = nullptr;
bool g_bAborted = false;        // a step failed: everything is being closed

std::string Describe(HWND hModal) {
  return hModal->kind == WindowKind::MessageBox ? "message box \"" + BoxText(hModal) + "\""
                                                : "dialog \"" + WindowText(hModal) + "\"";
}

bool StepMatches(const Step &step, HWND hModal) {
  if (step.kind == StepKind::Dialog)
    return hModal->kind == WindowKind::Dialog && WindowText(hModal) == step.name;
  if (step.kind == StepKind::Box)
    return hModal->kind == WindowKind::MessageBox && BoxText(hModal).rfind(step.name, 0) == 0;
  return false;
}

// Closes a modal window with the button that changes nothing.
void CloseModal(HWND hModal) {
  if (hModal->kind == WindowKind::MessageBox) {
    for (int id : {IDNO, IDCANCEL, IDOK})
      if (SendMessage(hModal, WM_COMMAND, id, 0)) break;
  } else {
    EndDialog(hModal, IDCANCEL);
  }
}

void Abort(const std::string &why) {
  ADD_FAILURE() << why;
  g_bAborted = true;
  g_Steps.clear();
}

// Shown and active, so that it takes the person's keys.
bool MainWindowShown() {
  return IsWindow(hWndVeskMail) && IsWindowVisible(hWndVeskMail) && GetActiveWindow() == hWndVeskMail;
}

void RunFront(HWND hModal) {
  Step step = std::move(g_Steps.front());
  g_Steps.pop_front();
  g_Waiting.restart();
  step.lpfnAct(hModal);
}

void Watch() {
  HWND hModal = GetModalWindow();
  if (hModal && !IsWindowVisible(hModal)) return;  // still opening
  if (g_bAborted) {
    if (hModal)
      CloseModal(hModal);
    else if (MainWindowShown())
      PostMessage(hWndVeskMail, WM_CLOSE, 0, 0);
    return;
  }
  bool bFresh = hModal && g_Seen.insert(hModal->serial).second;
  if (hModal && !g_Steps.empty() && StepMatches(g_Steps.front(), hModal)) return RunFront(hModal);
  if (bFresh) {
    std::string expected = g_Steps.empty() ? "nothing" : "\"" + g_Steps.front().name + "\"";
    return Abort("the " + Describe(hModal) + " opened while the person waited for " + expected);
  }
  if (!hModal && !g_Steps.empty() && g_Steps.front().kind == StepKind::MainWindow && MainWindowShown() &&
      (!g_Steps.front().lpfnReady || g_Steps.front().lpfnReady()))
    return RunFront(nullptr);
  if (g_Waiting.elapsed() <= STEP_WAIT_MS) return;
  if (!g_Steps.empty())
    Abort("\"" + g_Steps.front().name + "\" did not come" + (hModal ? "; open: " + Describe(hModal) : ""));
  else if (hModal)
    Abort("the " + Describe(hModal) + " stayed open with nothing left to do");
}

void AddStep(StepKind kind, const std::string &name, std::function<void(HWND)> lpfnAct,
             std::function<bool()> lpfnReady = nullptr) {
  if (g_Steps.empty()) g_Waiting.restart();
  g_Steps.push_back(Step{kind, name, std::move(lpfnAct), std::move(lpfnReady)});
}

void WaitBriefly() {
  QEventLoop loop;
  QTimer::singleShot(WATCH_PERIOD_MS, &loop, &QEventLoop::quit);
  loop.exec();
}

QWidget *ItemWidget(HWND hDlg, int iId) {
  HWND hItem = GetDlgItem(hDlg, iId);
  EXPECT_NE(hItem, nullptr) << "no control " << iId << " in " << WindowText(hDlg);
  return hItem ? hItem->widget.data() : nullptr;
}

QWidget *FocusWidget() {
  QWidget *lpFocus = QApplication::focusWidget();
  EXPECT_NE(lpFocus, nullptr) << "no widget has the keyboard focus";
  return lpFocus;
}

}  // namespace

void OnDialog(const std::string &caption, std::function<void(HWND)> lpfnAct) {
  AddStep(StepKind::Dialog, caption, std::move(lpfnAct));
}

void OnBox(const std::string &textStart, std::function<void(HWND)> lpfnAct) {
  AddStep(StepKind::Box, textStart, std::move(lpfnAct));
}

void OnMainWindow(std::function<void()> lpfnAct) {
  AddStep(StepKind::MainWindow, "the main window", [lpfnAct](HWND) { lpfnAct(); });
}

void WhenMainWindow(const std::string &what, std::function<bool()> lpfnReady, std::function<void()> lpfnAct) {
  AddStep(StepKind::MainWindow, "the main window with " + what, [lpfnAct](HWND) { lpfnAct(); }, std::move(lpfnReady));
}

void PumpMessages() {
  MSG msg;
  for (int iRound = 0; iRound < 5; iRound++) {
    QCoreApplication::sendPostedEvents();
    while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;  // the main window closed; the test goes on
      DispatchMessage(&msg);
    }
  }
}

bool RunSteps() {
  QElapsedTimer clock;
  clock.start();
  PumpMessages();
  while (!g_Steps.empty() || GetModalWindow()) {
    if (clock.elapsed() > RUN_WAIT_MS) {
      ADD_FAILURE() << "the steps did not end";
      return false;
    }
    WaitBriefly();
    PumpMessages();
  }
  return !g_bAborted;
}

void StartPerson() {
  g_Steps.clear();
  g_Seen.clear();
  g_bAborted = false;
  g_Waiting.restart();
  g_lpWatcher = new QTimer();
  QObject::connect(g_lpWatcher, &QTimer::timeout, g_lpWatcher, Watch);
  g_lpWatcher->start(WATCH_PERIOD_MS);
}

void StopPerson() {
  EXPECT_TRUE(g_Steps.empty()) << "steps were left";
  EXPECT_EQ(GetModalWindow(), nullptr) << "a modal window is still running";
  delete g_lpWatcher;
  g_lpWatcher = nullptr;
}

void ClickBoxButton(HWND hBox, int iAnswer) {
  QMessageBox *lpBox = qobject_cast<QMessageBox *>(hBox->widget.data());
  ASSERT_NE(lpBox, nullptr) << Describe(hBox) << " is no message box";
  QMessageBox::StandardButton button = iAnswer == IDOK       ? QMessageBox::Ok
                                       : iAnswer == IDCANCEL ? QMessageBox::Cancel
                                       : iAnswer == IDYES    ? QMessageBox::Yes
                                                             : QMessageBox::No;
  QAbstractButton *lpButton = lpBox->button(button);
  ASSERT_NE(lpButton, nullptr) << Describe(hBox) << " has no button " << iAnswer;
  QTest::mouseClick(lpButton, Qt::LeftButton);
}

void Click(HWND hDlg, int iId) {
  if (QWidget *lpWidget = ItemWidget(hDlg, iId)) QTest::mouseClick(lpWidget, Qt::LeftButton);
}

void TypeInto(HWND hDlg, int iId, const std::string &text) {
  QWidget *lpWidget = ItemWidget(hDlg, iId);
  if (!lpWidget) return;
  QTest::mouseClick(lpWidget, Qt::LeftButton);
  QTest::keyClick(lpWidget, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(lpWidget, Qt::Key_Delete);
  Type(text);
}

void Type(const std::string &text) {
  for (char c : text) {
    QWidget *lpFocus = FocusWidget();
    if (!lpFocus) return;
    if (c == '\n')
      QTest::keyClick(lpFocus, Qt::Key_Return);
    else
      QTest::keyClick(lpFocus, c);
  }
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  if (QWidget *lpFocus = FocusWidget()) QTest::keyClick(lpFocus, key, modifiers);
}

void ChooseMenuItem(char cPopup, char cItem) {
  QWidget *lpMain = TopWidgetOf(hWndVeskMail);
  ASSERT_NE(lpMain, nullptr);
  QTest::keyClick(lpMain, cPopup, Qt::AltModifier);
  QWidget *lpPopup = QApplication::activePopupWidget();
  ASSERT_NE(lpPopup, nullptr) << "Alt+" << cPopup << " opened no menu";
  QTest::keyClick(lpPopup, cItem);
}

void DoubleClickLine(int iLine) {
  QListView *lpView = qobject_cast<QListView *>(hWndMsgList->widget.data());
  ASSERT_NE(lpView, nullptr);
  QRect rect = lpView->visualRect(lpView->model()->index(iLine, 0));
  ASSERT_TRUE(rect.isValid()) << "line " << iLine << " is not shown";
  // What a double-click delivers: press, release, the double-click (the
  // second press) and its release.
  QTest::mouseClick(lpView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(lpView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseRelease(lpView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

void CloseMainWindow() {
  if (QWidget *lpMain = TopWidgetOf(hWndVeskMail)) lpMain->close();
}

std::string WindowText(HWND hWnd) {
  char szText[512];
  GetWindowText(hWnd, szText, sizeof szText);
  return szText;
}

std::string ItemText(HWND hDlg, int iId) {
  std::string text(TEXT_BUFFER_SIZE, '\0');
  text.resize(GetDlgItemText(hDlg, iId, text.data(), (int)text.size()));
  return text;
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

std::vector<Record> ReadMailbox(const std::string &mailDir, const char *lpUser) {
  std::vector<Record> records;
  std::string path = mailDir + "/" + lpUser + ".vp";
  HFILE hFile = OpenFile(path.c_str(), NULL, OF_READ);
  if (hFile == HFILE_ERROR) return records;
  static char text[TEXT_BUFFER_SIZE];
  Record record = {};
  while (VPReadRecord(hFile, &record.msg, 0, text, sizeof text) == MSG_OK) {
    LONG lLen = std::min<LONG>(std::max<LONG>(record.msg.textLen, 0), TEXT_BUFFER_SIZE);
    record.text.assign(text, (size_t)lLen);
    records.push_back(record);
    record = Record{};
  }
  _lclose(hFile);
  return records;
}

std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StationTest::SetUp() {
  std::string tmpl = TestRoot + "/test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  mail = dir + "/mail";
  ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);
  setenv("VESKMAIL_PROFILE", (dir + "/win.ini").c_str(), 1);
  VPLockPauseMs = 1;
  StartPerson();
}

void StationTest::TearDown() {
  RunSteps();
  if (hMasterText) {
    EXPECT_EQ(GlobalLockCount(hMasterText), 0) << "the text buffer was left locked";
  }
  if (IsWindow(hWndVeskMail)) DestroyWindow(hWndVeskMail);
  PumpMessages();
  CleanUp();
  UnregisterClass(MAIN_CLASS_NAME, TestInstance);
  hWndVeskMail = hWndMsgList = nullptr;
  RefreshCount = IsVeskMailIconic = 0;
  SetupIsFine = 0;
  lstrcpy(WhoIAm, DEFAULT_USER);
  EXPECT_EQ(WindowCount(), 0) << "a window was left open";
  EXPECT_EQ(FileOpenCount(), 0) << "a file was left open";
  StopPerson();
  VPLockPauseMs = LOCK_RETRY_PAUSE_MS;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void StationTest::StartProgram(const char *lpUser) {
  if (lpUser) {
    ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_USER, lpUser));
  }
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, mail.c_str()));
  ASSERT_TRUE(InitApplication(TestInstance));
  ASSERT_TRUE(InitInstance(TestInstance, SW_SHOWNORMAL));
  PumpMessages();
}

void StationTest::Deliver(const char *lpTo, const char *lpFrom, const char *lpTitle, const char *lpText, SHORT state) {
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
  // Another station's delivery leaves this station's message alone.
  MasterMailMsg = saved;
  lstrcpy((char *)GlobalLock(hMasterText), savedText.c_str());
  GlobalUnlock(hMasterText);
  if (hOwn) {
    GlobalFree(hOwn);
    hMasterText = 0;
  }
}

std::string StationTest::Profile(const char *lpKey) const {
  char szValue[256];
  GetProfileString(PROFILE_SECTION, lpKey, "", szValue, sizeof szValue);
  return szValue;
}
