// The person at the station (steps on the windows as they show, input
// events), the mail-file readers, and the program started as a user.
#include "driver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/wait.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>

#include "platform/window_internal.h"

namespace {

const int RUN_WAIT_MS = 120000;   // bound of a whole run of steps

enum class StepKind { Dialog, Box, MainWindow };

struct Step {
  StepKind kind;                      // what it waits for
  std::string name;                   // the dialog's caption, how the box's text begins, what the main window shows
  std::function<void(HWND)> lpfnAct;  // what the person does then
  std::function<bool()> lpfnReady;    // main window: what must hold as well (NULL: nothing)
};

std::deque<Step> g_Steps;
QElapsedTimer g_Waiting;        // since the front step began to wait
bool g_bAborted = false;        // a step failed: everything is being closed

bool StepMatches(const Step &step, HWND hModal) {
  if (step.kind == StepKind::Dialog)
    return hModal->kind == WindowKind::Dialog && WindowText(hModal) == step.name;
  if (step.kind == StepKind::Box)
    return hModal->kind == WindowKind::MessageBox && BoxText(hModal).rfind(step.name, 0) == 0;
  return false;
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

void Watch(HWND hModal, bool bFresh) {
  if (g_bAborted) {
    if (hModal)
      CloseModal(hModal);
    else if (MainWindowShown())
      PostMessage(hWndVeskMail, WM_CLOSE, 0, 0);
    return;
  }
  if (hModal && !g_Steps.empty() && StepMatches(g_Steps.front(), hModal)) return RunFront(hModal);
  if (bFresh) {
    std::string expected = g_Steps.empty() ? "nothing" : "\"" + g_Steps.front().name + "\"";
    return Abort("the " + Describe(hModal) + " opened while the person waited for " + expected);
  }
  if (!hModal && !g_Steps.empty() && g_Steps.front().kind == StepKind::MainWindow && MainWindowShown() &&
      (!g_Steps.front().lpfnReady || g_Steps.front().lpfnReady()))
    return RunFront(nullptr);
  if (g_Waiting.elapsed() <= WAIT_LIMIT_MS) return;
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

bool RunSteps() {
  if (!PumpUntil([] { return g_Steps.empty() && !GetModalWindow(); }, RUN_WAIT_MS)) {
    ADD_FAILURE() << "the steps did not end";
    return false;
  }
  return !g_bAborted;
}

void StartPerson() {
  g_Steps.clear();
  g_bAborted = false;
  g_Waiting.restart();
  StartWatching(Watch);
}

void StopPerson() {
  EXPECT_TRUE(g_Steps.empty()) << "steps were left";
  EXPECT_EQ(GetModalWindow(), nullptr) << "a modal window is still running";
  StopWatching();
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

void PressQueued(Qt::Key key) {
  QWidget *lpFocus = FocusWidget();
  if (!lpFocus) return;
  QCoreApplication::postEvent(lpFocus, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(lpFocus, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void ChooseMenuItem(char cPopup, char cItem) {
  QWidget *lpMain = TopWidgetOf(hWndVeskMail);
  ASSERT_NE(lpMain, nullptr);
  QTest::keyClick(lpMain, cPopup, Qt::AltModifier);
  QWidget *lpPopup = QApplication::activePopupWidget();
  ASSERT_NE(lpPopup, nullptr) << "Alt+" << cPopup << " opened no menu";
  QTest::keyClick(lpPopup, cItem);
}

void CloseMainWindow() {
  if (QWidget *lpMain = TopWidgetOf(hWndVeskMail)) lpMain->close();
}

std::string ItemText(HWND hDlg, int iId) {
  std::string text(TEXT_BUFFER_SIZE, '\0');
  text.resize(GetDlgItemText(hDlg, iId, text.data(), (int)text.size()));
  return text;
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
  GuiTest::SetUp();
  StartPerson();
}

void StationTest::TearDown() {
  RunSteps();
  EndProgram();
  StopPerson();
  GuiTest::TearDown();
}

void StationTest::StartProgram(const char *lpUser) {
  SetUser(lpUser);
  if (!HasFatalFailure()) GuiTest::StartProgram();
}

std::string StationTest::Profile(const char *lpKey) const {
  char szValue[256];
  GetProfileString(PROFILE_SECTION, lpKey, "", szValue, sizeof szValue);
  return szValue;
}

int OtherStation(const std::string &mailDir, const char *lpUser, const std::string &command) {
  std::string line = std::string("'") + VESKMAIL_CLI + "' --user " + lpUser + " --dir '" + mailDir + "' " + command +
                     " >/dev/null 2>&1 </dev/null";
  int iStatus = system(line.c_str());
  return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}
