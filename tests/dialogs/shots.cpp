// The screenshots script (scripts/screenshots.sh) runs this station on a
// virtual X display: a person at bob's station composes a message and opens
// one, and each window is photographed from the screen with ImageMagick; or
// opens every dialog of the program in turn and photographs each, to look at
// them on a dense screen.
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
  // The screen counts device pixels: on a dense screen (QT_SCALE_FACTOR) the
  // window's frame is that many times larger than its geometry in Qt's units.
  qreal ratio = lpWindow->devicePixelRatioF();
  QRect logical = lpWindow->frameGeometry();
  QRect frame(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
              qRound(logical.height() * ratio));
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

namespace {

HWND g_hFirstPage = nullptr;  // the first page of Information, once photographed

void PhotographSecondPage(HWND hDlg) {
  if (hDlg == g_hFirstPage) {
    OnDialog("Information", PhotographSecondPage);
    return;
  }
  Photograph(hDlg, "information-2-dialog");
  OnMainWindow([] { CloseMainWindow(); });
  Click(hDlg, IDOK);
}

}  // namespace

void PhotographEveryDialog(void) {
  struct MenuDialog {
    char cItem;              // the File menu's letter
    const char *lpCaption;   // the dialog it opens
    const char *lpPicture;   // the picture's name
  };
  static const MenuDialog menuDialogs[] = {  // photographed and closed in turn
      {'U', "Vesk Mail Setup", "setup-dialog"},
      {'S', SEND, "send-dialog"},
      {'D', "Disclaimer", "disclaimer-dialog"},
      {'A', "About Vesk Mail", "about-dialog"},
  };
  WhenMainWindow("the messages listed", [] { return ListLines().size() > 2; }, [] {
    Photograph(hWndVeskMail, "main-window");
    DoubleClickLine(0);
  });
  OnDialog("Message: 1 --> Lunch on Friday", [](HWND hDlg) {
    Photograph(hDlg, "read-dialog");
    Click(hDlg, IDC_READ_FORWARD);
  });
  OnDialog("Forward To:", [](HWND hDlg) {
    Photograph(hDlg, "forward-dialog");
    Click(hDlg, IDCANCEL);
  });
  OnDialog("Message: 1 --> Lunch on Friday", [](HWND hDlg) { Click(hDlg, IDC_READ_SAVE); });
  OnDialog("Save As Text File:", [](HWND hDlg) {
    Photograph(hDlg, "save-as-dialog");
    Click(hDlg, IDCANCEL);
  });
  OnDialog("Message: 1 --> Lunch on Friday", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  for (const MenuDialog &dialog : menuDialogs) {
    OnMainWindow([&dialog] { ChooseMenuItem('F', dialog.cItem); });
    OnDialog(dialog.lpCaption, [&dialog](HWND hDlg) {
      Photograph(hDlg, dialog.lpPicture);
      Click(hDlg, GetDlgItem(hDlg, IDCANCEL) ? IDCANCEL : IDOK);  // a page has OK only
    });
  }
  // Information shows two pages of one caption; until the first page has
  // closed, a look at the modal window finds it again.
  OnMainWindow([] { ChooseMenuItem('F', 'I'); });
  OnDialog("Information", [](HWND hDlg) {
    Photograph(hDlg, "information-1-dialog");
    g_hFirstPage = hDlg;
    OnDialog("Information", PhotographSecondPage);
    Click(hDlg, IDOK);
  });
}
