// Where windows open: the main window where it was closed and the Read and
// Send dialogs at the size they were closed at, kept in the profile; a place
// kept for a screen that is not there now is brought onto the screen. Where
// the compositor places the windows (played here on the offscreen platform)
// only the sizes are kept and used, the place kept for another desktop
// staying as it was; dialogs and boxes are told which window they stand over.
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>

#include "harness.h"
#include "res/dialogs.h"

namespace {

const char SEND[] = "Send Mail: Separate recipient(s) by spaces";
const char READ[] = "Message: 1 --> Lunch";

std::string Kept(const char *lpKey) {
  char szValue[128];
  GetProfileString(PROFILE_SECTION, lpKey, "", szValue, sizeof szValue);
  return szValue;
}

std::vector<int> Rect(HWND hWnd) {
  RECT rect;
  if (!GetWindowRect(hWnd, &rect)) return {};
  return {rect.left, rect.top, rect.right, rect.bottom};
}

RECT WorkArea() {
  RECT area = {0, 0, 0, 0};
  EXPECT_TRUE(GetScreenWorkArea(NULL, &area));
  return area;
}

}  // namespace

class PlacementTest : public AppTest {
 protected:
  void TearDown() override {
    AppTest::TearDown();
    SetCanPlaceWindows(-1);
  }
  // The program's end and a new start, as closing it and starting it again.
  void StartAgain() {
    EndProgram();
    StartProgram();
  }
};

TEST_F(PlacementTest, TheMainWindowOpensWhereItWasClosed) {
  SetUser("alice");
  StartProgram();
  ASSERT_TRUE(MoveWindow(hWndVeskMail, 60, 40, 520, 360, TRUE));
  PumpMessages();
  std::vector<int> closed = Rect(hWndVeskMail);
  ASSERT_EQ(closed, (std::vector<int>{60, 40, 580, 400}));
  SendMessage(hWndVeskMail, WM_CLOSE, 0, 0);
  PumpMessages();
  EXPECT_FALSE(IsWindow(hWndVeskMail));
  EXPECT_EQ(Kept(PROFILE_KEY_WINDOW), "60 40 520 360");
  StartAgain();
  EXPECT_EQ(Rect(hWndVeskMail), closed);
}

struct KeptPlaceCase {
  const char *lpName;   // for the test's name
  const char *lpKept;   // the profile's "VeskMail Window"
  bool bDefault;        // no place is taken from it: the window opens at its default size
};
void PrintTo(const KeptPlaceCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class KeptPlaceTest : public PlacementTest, public ::testing::WithParamInterface<KeptPlaceCase> {};

// Whatever the profile says, the window opens on the screen, within its
// work area; a size it holds is kept as far as the screen allows.
TEST_P(KeptPlaceTest, TheMainWindowOpensOnTheScreen) {
  const KeptPlaceCase &c = GetParam();
  SetUser("alice");
  StartProgram();
  std::vector<int> defaultRect = Rect(hWndVeskMail);
  EndProgram();
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_WINDOW, c.lpKept));
  StartProgram();
  RECT area = WorkArea();
  RECT rect;
  ASSERT_TRUE(GetWindowRect(hWndVeskMail, &rect));
  int x, y, cx, cy;
  if (c.bDefault || sscanf(c.lpKept, "%d %d %d %d", &x, &y, &cx, &cy) != 4) {
    EXPECT_EQ(rect.right - rect.left, defaultRect[2] - defaultRect[0]);
    EXPECT_EQ(rect.bottom - rect.top, defaultRect[3] - defaultRect[1]);
    return;
  }
  EXPECT_GE(rect.left, area.left);
  EXPECT_GE(rect.top, area.top);
  EXPECT_LE(rect.right, area.right);
  EXPECT_LE(rect.bottom, area.bottom);
  EXPECT_EQ(rect.right - rect.left, std::min(cx, (int)(area.right - area.left)));
  EXPECT_EQ(rect.bottom - rect.top, std::min(cy, (int)(area.bottom - area.top)));
  // A window that fitted where it was stays there.
  if (x >= area.left && y >= area.top && x + cx <= area.right && y + cy <= area.bottom) {
    EXPECT_EQ(rect.left, x);
    EXPECT_EQ(rect.top, y);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, KeptPlaceTest,
    ::testing::Values(KeptPlaceCase{"on_the_screen", "30 20 400 300", false},
                      KeptPlaceCase{"past_the_right_and_bottom", "5000 4000 400 300", false},
                      KeptPlaceCase{"left_of_and_above_every_screen", "-3000 -2000 400 300", false},
                      KeptPlaceCase{"half_off_the_right_edge", "600 100 400 300", false},
                      KeptPlaceCase{"larger_than_the_screen", "10 10 9000 7000", false},
                      KeptPlaceCase{"no_size", "10 10 0 300", true},
                      KeptPlaceCase{"not_numbers", "left top wide high", true}),
    [](const ::testing::TestParamInfo<KeptPlaceCase> &info) { return std::string(info.param.lpName); });

struct UnplacedCase {
  const char *lpName;   // for the test's name
  const char *lpKept;   // the profile's "VeskMail Window" before
  const char *lpAfter;  // and after the window was made 520 by 360 and closed
};
void PrintTo(const UnplacedCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class UnplacedTest : public PlacementTest, public ::testing::WithParamInterface<UnplacedCase> {};

// Where the compositor places the windows, the main window opens at the size
// kept and nowhere the program asks; closed, it keeps its size beside the
// place kept before, which a desktop that lets windows be placed then
// opens it at, or alone.
TEST_P(UnplacedTest, OnlyTheMainWindowsSizeIsKeptAndUsed) {
  const UnplacedCase &c = GetParam();
  const int CX = 520, CY = 360;
  SetUser("alice");
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_WINDOW, c.lpKept));
  SetCanPlaceWindows(0);
  StartProgram();
  int x, y, cx, cy;
  std::vector<int> rect = Rect(hWndVeskMail);
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_EQ(rect[0], 0) << "no corner is known";
  EXPECT_EQ(rect[1], 0);
  if (sscanf(c.lpKept, "%d %d %d %d", &x, &y, &cx, &cy) == 4) {
    EXPECT_EQ(rect[2], cx);
    EXPECT_EQ(rect[3], cy);
  }
  QPoint corner = FrameOf(hWndVeskMail)->pos();
  ASSERT_TRUE(MoveWindow(hWndVeskMail, 60, 40, CX, CY, TRUE));
  PumpMessages();
  EXPECT_EQ(FrameOf(hWndVeskMail)->pos(), corner) << "the window was not moved";
  EXPECT_EQ(Rect(hWndVeskMail), (std::vector<int>{0, 0, CX, CY}));
  SendMessage(hWndVeskMail, WM_CLOSE, 0, 0);
  PumpMessages();
  EXPECT_EQ(Kept(PROFILE_KEY_WINDOW), c.lpAfter);
  SetCanPlaceWindows(1);
  StartAgain();
  rect = Rect(hWndVeskMail);
  EXPECT_EQ(rect[2] - rect[0], CX);
  EXPECT_EQ(rect[3] - rect[1], CY);
  if (sscanf(c.lpAfter, "%d %d %d %d", &x, &y, &cx, &cy) == 4) {
    EXPECT_EQ(rect[0], x) << "the place kept for this desktop";
    EXPECT_EQ(rect[1], y);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, UnplacedTest,
                         ::testing::Values(UnplacedCase{"place_kept", "211 196 600 350", "211 196 520 360"},
                                           UnplacedCase{"size_kept", "600 350", "520 360"},
                                           UnplacedCase{"nothing_kept", "", "520 360"},
                                           UnplacedCase{"not_numbers", "left top wide high", "520 360"}),
                         [](const ::testing::TestParamInfo<UnplacedCase> &info) { return std::string(info.param.lpName); });

// A compositor that places the windows itself is told whose each dialog and
// box is: the Read dialog its owner's (the main window), a box the store
// opens without an owner the window it stands over (the Read dialog).
TEST_F(PlacementTest, DialogsAndBoxesAreTheTransientWindowsOfTheWindowsTheyStandOver) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  SetCanPlaceWindows(0);
  StartProgram();
  QWindow *lpMain = FrameOf(hWndVeskMail)->windowHandle();
  ASSERT_NE(lpMain, nullptr);
  QWindow *lpRead = nullptr;
  WhenMainWindow("the message listed", [] { return ListLines().size() == 2; }, [] { DoubleClickLine(0); });
  OnDialog(READ, [&](HWND hDlg) {
    lpRead = FrameOf(hDlg)->windowHandle();
    ASSERT_NE(lpRead, nullptr);
    EXPECT_EQ(lpRead->transientParent(), lpMain);
    QTimer::singleShot(0, [] { MessageBox(NULL, "Stand over the dialog", "Vesk Mail", MB_OK); });
  });
  OnBox("Stand over the dialog", [&](HWND hBox) {
    ASSERT_NE(FrameOf(hBox)->windowHandle(), nullptr);
    EXPECT_EQ(FrameOf(hBox)->windowHandle()->transientParent(), lpRead);
    CloseModal(hBox);
  });
  OnDialog(READ, [](HWND hDlg) { PostMessage(hDlg, WM_COMMAND, IDCANCEL, 0); });
  ASSERT_TRUE(RunSteps());
}

struct DialogSizeCase {
  const char *lpName;     // for the test's name
  const char *lpCaption;  // the dialog
  const char *lpKey;      // where its size is kept
  int idText;             // its text, which takes the room gained
  bool bOverRead;         // opened from the Read dialog (a reply), not the menu
  bool bPlaced;           // windows can be placed (else the compositor places them)
};
void PrintTo(const DialogSizeCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class DialogSizeTest : public PlacementTest, public ::testing::WithParamInterface<DialogSizeCase> {
 protected:
  void Open() {
    const DialogSizeCase &c = GetParam();
    if (c.lpKey == std::string(PROFILE_KEY_SEND_SIZE) && !c.bOverRead) {
      OnMainWindow([] { PostMessage(hWndVeskMail, WM_COMMAND, IDM_SEND, 0); });
      return;
    }
    WhenMainWindow("the message listed", [] { return ListLines().size() == 2; }, [] { DoubleClickLine(0); });
    if (c.bOverRead) OnDialog(READ, [](HWND hDlg) { PostMessage(hDlg, WM_COMMAND, IDC_READ_REPLY, 0); });
  }
  // Closes the dialog as Cancel or Close does (a reply left as it opened
  // goes without a question), and the Read dialog under a reply.
  void Close(HWND hDlg) {
    if (GetParam().bOverRead) OnDialog(READ, [](HWND hRead) { PostMessage(hRead, WM_COMMAND, IDCANCEL, 0); });
    PostMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
  }
};

// Made larger and closed, the dialog opens at that size the next time,
// with its text grown by as much; the program started anew does the same.
TEST_P(DialogSizeTest, TheDialogOpensAtTheSizeItWasClosedAt) {
  const DialogSizeCase &c = GetParam();
  const int GROW_X = 90, GROW_Y = 70;
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  SetCanPlaceWindows(c.bPlaced ? -1 : 0);
  StartProgram();
  int cxClosed = 0, cyClosed = 0, cxText = 0, cyText = 0;
  Open();
  OnDialog(c.lpCaption, [&](HWND hDlg) {
    RECT rect, text;
    GetWindowRect(hDlg, &rect);
    GetWindowRect(GetDlgItem(hDlg, c.idText), &text);
    cxClosed = rect.right - rect.left + GROW_X;
    cyClosed = rect.bottom - rect.top + GROW_Y;
    cxText = text.right - text.left + GROW_X;
    cyText = text.bottom - text.top + GROW_Y;
    MoveWindow(hDlg, rect.left, rect.top, cxClosed, cyClosed, TRUE);
    PumpMessages();
    Close(hDlg);
  });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(Kept(c.lpKey), std::to_string(cxClosed) + " " + std::to_string(cyClosed));
  for (bool bNewStart : {false, true}) {
    if (bNewStart) StartAgain();
    Open();
    OnDialog(c.lpCaption, [&](HWND hDlg) {
      RECT rect, text;
      GetWindowRect(hDlg, &rect);
      GetWindowRect(GetDlgItem(hDlg, c.idText), &text);
      EXPECT_EQ(rect.right - rect.left, cxClosed) << bNewStart;
      EXPECT_EQ(rect.bottom - rect.top, cyClosed) << bNewStart;
      EXPECT_EQ(text.right - text.left, cxText) << "the text took the room " << bNewStart;
      EXPECT_EQ(text.bottom - text.top, cyText) << bNewStart;
      Close(hDlg);
    });
    ASSERT_TRUE(RunSteps());
  }
}

// A size kept for a larger screen is cut to the work area, the dialog
// lying on it.
TEST_P(DialogSizeTest, ASizeLargerThanTheScreenIsCut) {
  const DialogSizeCase &c = GetParam();
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, c.lpKey, "9000 7000"));
  SetCanPlaceWindows(c.bPlaced ? -1 : 0);
  StartProgram();
  RECT area = WorkArea();
  Open();
  OnDialog(c.lpCaption, [&](HWND hDlg) {
    RECT rect;
    GetWindowRect(hDlg, &rect);
    EXPECT_EQ(rect.right - rect.left, area.right - area.left);
    EXPECT_EQ(rect.bottom - rect.top, area.bottom - area.top);
    EXPECT_GE(rect.left, area.left);
    EXPECT_GE(rect.top, area.top);
    Close(hDlg);
  });
  ASSERT_TRUE(RunSteps());
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogSizeTest,
    ::testing::Values(DialogSizeCase{"read", READ, PROFILE_KEY_READ_SIZE, IDC_READ_TEXT, false, true},
                      DialogSizeCase{"send", SEND, PROFILE_KEY_SEND_SIZE, IDC_SEND_TEXT, false, true},
                      DialogSizeCase{"reply", SEND, PROFILE_KEY_SEND_SIZE, IDC_SEND_TEXT, true, true},
                      DialogSizeCase{"read_unplaced", READ, PROFILE_KEY_READ_SIZE, IDC_READ_TEXT, false, false},
                      DialogSizeCase{"send_unplaced", SEND, PROFILE_KEY_SEND_SIZE, IDC_SEND_TEXT, false, false}),
    [](const ::testing::TestParamInfo<DialogSizeCase> &info) { return std::string(info.param.lpName); });
