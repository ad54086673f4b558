// The person at the station: input events, the mail-file reader, another
// station's client, and the program started as a user.
#include "driver.h"

#include <QAbstractItemView>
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


namespace {

// A control that is missing fails the test but does not stop it, so callers must check for null
// before sending input.
QWidget *ItemWidget(HWND hDlg, int iId) {
  HWND hItem = GetDlgItem(hDlg, iId);
  EXPECT_NE(hItem, nullptr) << "no control " << iId << " in " << WindowText(hDlg);
  return hItem ? WidgetOf(hItem) : nullptr;
}

QWidget *FocusWidget() {
  QWidget *lpFocus = QApplication::focusWidget();
  EXPECT_NE(lpFocus, nullptr) << "no widget has the keyboard focus";
  return lpFocus;
}

// An open popup takes the keyboard, as the window system routes keys.
QWidget *KeyTarget() {
  if (QWidget *lpPopup = QApplication::activePopupWidget()) return lpPopup;
  return FocusWidget();
}

}  // namespace

// An answer other than IDOK, IDCANCEL or IDYES is looked up as the No button. The ASSERTs leave
// only this function: the calling test runs on unless it checks for a fatal failure.
void ClickBoxButton(HWND hBox, int iAnswer) {
  QMessageBox *lpBox = qobject_cast<QMessageBox *>(WidgetOf(hBox));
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
  // The click must come first: it moves the keyboard focus to the field, and Type sends its keys
  // to the focus, not to lpWidget. Select-all and Delete clear the old content, so an empty text
  // just empties the field.
  QTest::mouseClick(lpWidget, Qt::LeftButton);
  QTest::keyClick(lpWidget, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(lpWidget, Qt::Key_Delete);
  Type(text);
}

void Type(const std::string &text) {
  for (char c : text) {
    // Looked up anew for each character, since a key may move the focus, open a popup or close the
    // dialog. Each byte is one key, so the text must be ASCII.
    QWidget *lpTarget = KeyTarget();
    if (!lpTarget) return;
    if (c == '\n')
      QTest::keyClick(lpTarget, Qt::Key_Return);
    else
      QTest::keyClick(lpTarget, c);
  }
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  if (QWidget *lpTarget = KeyTarget()) QTest::keyClick(lpTarget, key, modifiers);
}

// Returns before the key is handled: the events wait for the event loop, whereas Press delivers at
// once. The receiver is fixed now, and an open popup is passed over. Qt owns posted events and
// deletes them.
void PressQueued(Qt::Key key) {
  QWidget *lpFocus = FocusWidget();
  if (!lpFocus) return;
  QCoreApplication::postEvent(lpFocus, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(lpFocus, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void ChooseMenuItem(char cPopup, char cItem) {
  QWidget *lpMain = FrameOf(hWndVeskMail);
  ASSERT_NE(lpMain, nullptr);
  QTest::keyClick(lpMain, cPopup, Qt::AltModifier);
  QWidget *lpPopup = QApplication::activePopupWidget();
  ASSERT_NE(lpPopup, nullptr) << "Alt+" << cPopup << " opened no menu";
  QTest::keyClick(lpPopup, cItem);
}

void CloseMainWindow() {
  if (QWidget *lpMain = FrameOf(hWndVeskMail)) lpMain->close();
}

std::vector<std::string> PopupLines() {
  std::vector<std::string> lines;
  // The cast also gives null for an open menu, which is no item view, so the result is empty then
  // too.
  QAbstractItemView *lpList = qobject_cast<QAbstractItemView *>(QApplication::activePopupWidget());
  if (!lpList || !lpList->isVisible()) return lines;
  for (int i = 0; i < lpList->model()->rowCount(); i++)
    lines.push_back(lpList->model()->index(i, 0).data().toString().toStdString());
  return lines;
}

void ExpectCentredOver(HWND hBox, HWND hWnd) {
  const int CENTRE_SLACK = 2;  // pixels: halving an odd width or height rounds
  QWidget *lpBox = FrameOf(hBox), *lpUnder = FrameOf(hWnd);
  ASSERT_TRUE(lpBox && lpUnder);
  QPoint off = lpBox->frameGeometry().center() - lpUnder->frameGeometry().center();
  // The offsets of both axes add up: 1,1 passes, 2,1 fails.
  EXPECT_LE(off.manhattanLength(), CENTRE_SLACK)
      << Describe(hBox) << " stands " << off.x() << "," << off.y() << " from the centre of " << WindowText(hWnd);
}

std::string ItemText(HWND hDlg, int iId) {
  std::string text(TEXT_BUFFER_SIZE, '\0');
  // Cuts the buffer to the length returned, dropping the zeros behind the text.
  text.resize(GetDlgItemText(hDlg, iId, text.data(), (int)text.size()));
  return text;
}

// A mailbox that cannot be opened gives no records, just as an empty one does.
std::vector<Record> ReadMailbox(const std::string &mailDir, const char *lpUser) {
  return ReadMailboxFile(mailDir + "/" + lpUser + ".vp");
}

std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void StationTest::SetUp() {
  GuiTest::SetUp();
  StartPerson();
}

// The base fixture goes last, as it was set up first, so it outlasts the person and the program.
void StationTest::TearDown() {
  RunSteps();
  EndProgram();
  StopPerson();
  GuiTest::TearDown();
}

void StationTest::StartProgram(const char *lpUser) {
  SetUser(lpUser);
  // A fatal failure inside SetUser returns only from SetUser, so it is checked here before the
  // program starts.
  if (!HasFatalFailure()) GuiTest::StartProgram();
}

std::string StationTest::Profile(const char *lpKey) const {
  char szValue[256];
  GetProfileString(PROFILE_SECTION, lpKey, "", szValue, sizeof szValue);
  return szValue;
}

// The shell splits command into words, so callers quote arguments with spaces themselves.
int OtherStation(const std::string &mailDir, const char *lpUser, const std::string &command) {
  std::string line = std::string("'") + VESKMAIL_CLI + "' --user " + lpUser + " --dir '" + mailDir + "' " + command +
                     " >/dev/null 2>&1 </dev/null";
  int iStatus = system(line.c_str());
  // An exit with 2 comes back as 2; a shell that was killed or could not be started gives -1.
  return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}
