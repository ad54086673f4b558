// The screenshots script (scripts/screenshots.sh) runs this station on a
// virtual X display: a person at bob's station composes a message and opens
// one, and each window is photographed from the screen with ImageMagick.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include "driver.h"
#include "stations.h"

namespace {

const int SETTLE_MS = 700;  // the window manager frames the window and the program paints it
const char SEND[] = "Send Mail: Separate recipient(s) by spaces";

void Settle() {
  QEventLoop loop;
  QTimer::singleShot(SETTLE_MS, &loop, &QEventLoop::quit);
  loop.exec();
}

// Takes the window with its frame from the screen into <picture folder>/<lpName>.png.
void Photograph(HWND hWnd, const char *lpName) {
  Settle();
  QWidget *lpWindow = FrameOf(hWnd);
  ASSERT_NE(lpWindow, nullptr);
  QRect frame = lpWindow->frameGeometry();
  std::string command = "import -window root -crop " + std::to_string(frame.width()) + "x" +
                        std::to_string(frame.height()) + "+" + std::to_string(frame.x()) + "+" +
                        std::to_string(frame.y()) + " +repage '" + StationSave() + "/" + lpName + ".png'";
  EXPECT_EQ(system(command.c_str()), 0) << command;
}

}  // namespace

void TakeScreenshots(void) {
  WhenMainWindow("the messages listed", [] { return ListLines().size() > 2; }, [] {
    SendMessage(hWndMsgList, LB_SETCURSEL, 1, 0);
    Photograph(hWndVeskMail, "main-window");
    ChooseMenuItem('F', 'S');
  });
  OnDialog(SEND, [](HWND hDlg) {
    Type("alice carol");
    Press(Qt::Key_Tab);
    Type("Minutes of the Monday meeting");
    Press(Qt::Key_Tab);
    Type("Hello both,\n\nthe minutes of Monday are in the shared folder.\n"
         "Please look them over before Thursday.\n\nBob");
    Photograph(hDlg, "send-dialog");
    Press(Qt::Key_Escape);
  });
  OnBox("Discard the message you typed?", [](HWND hBox) { ClickBoxButton(hBox, IDYES); });
  OnMainWindow([] { DoubleClickLine(0); });
  OnDialog("Message: 1 --> Lunch on Friday", [](HWND hDlg) {
    Photograph(hDlg, "read-dialog");
    Click(hDlg, IDCANCEL);
  });
  OnMainWindow([] { CloseMainWindow(); });
}
