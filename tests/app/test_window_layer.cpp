// The window layer on its own: dialog item texts (UTF-8, Windows-1252 bytes,
// bounded counts, CR LF), edit limits, Enter and Escape, message boxes, the
// message queue and timers during a modal loop, the list box and its tabs.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "harness.h"
#include "platform/window_internal.h"

namespace {

const int ID_LINE = 100, ID_TEXT = 101, ID_LIST = 102, ID_OTHER = 3;

const DLGITEMTEMPLATE LayerItems[] = {
    {"static", SS_LEFT, -1, "&Name:", 5, 5, 40, 8},
    {"edit", ES_AUTOHSCROLL, ID_LINE, nullptr, 50, 4, 100, 12},
    {"edit", ES_MULTILINE | WS_VSCROLL, ID_TEXT, nullptr, 5, 20, 150, 40},
    {"listbox", WS_VSCROLL | WS_BORDER | LBS_NOTIFY, ID_LIST, nullptr, 5, 64, 150, 30},
    {"button", BS_DEFPUSHBUTTON, IDOK, "&OK", 5, 98, 40, 14},
    {"button", BS_PUSHBUTTON, IDCANCEL, "&Cancel", 50, 98, 40, 14},
    {"button", BS_PUSHBUTTON, ID_OTHER, "&Other", 95, 98, 40, 14},
};
const DLGTEMPLATE LayerDialogs[] = {
    {"LAYERTEST", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 160, 116, "Layer", "Helv", 8, LayerItems,
     sizeof LayerItems / sizeof LayerItems[0]},
};
const RESOURCES LayerResources = {nullptr, 0, nullptr, 0, LayerDialogs, 1};

struct Command {
  int id;     // LOWORD(wParam)
  int code;   // HIWORD(lParam)
};
std::vector<Command> g_Commands;  // commands the test dialog's procedure got

BOOL LayerDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  g_Commands.push_back(Command{LOWORD(wParam), HIWORD(lParam)});
  if (wParam == IDOK || wParam == IDCANCEL) EndDialog(hDlg, (int)wParam);
  return TRUE;
}

// Runs the test dialog with lpfnAct acting on it once it shows; returns
// DialogBox's result. The action ends the dialog or leaves that to a key.
int RunDialog(std::function<void(HWND)> lpfnAct) {
  static bool bRegistered = false;
  if (!bRegistered) RegisterResources(&LayerResources);
  bRegistered = true;
  g_Commands.clear();
  WhenModal(std::move(lpfnAct));
  return DialogBox(TestInstance, "LAYERTEST", NULL, LayerDlgProc);
}

std::string ItemText(HWND hDlg, int id, int nMax = 512) {
  std::string text(512, '\0');
  UINT n = GetDlgItemText(hDlg, id, text.data(), nMax);
  EXPECT_EQ(n, std::strlen(text.c_str()));
  return text.c_str();
}

QWidget *Item(HWND hDlg, int id) { return GetDlgItem(hDlg, id)->widget.data(); }

// A plain test window whose procedure counts what it gets.
struct Counts {
  int ticks = 0;                 // WM_TIMER
  std::vector<UINT> messages;    // WM_USER and above, in order
  std::vector<Command> commands;  // WM_COMMAND
};
Counts g_Counts;

LRESULT CountingWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) g_Counts.ticks++;
  if (message >= WM_USER) g_Counts.messages.push_back(message);
  if (message == WM_COMMAND) g_Counts.commands.push_back(Command{LOWORD(wParam), HIWORD(lParam)});
  return DefWindowProc(hWnd, message, wParam, lParam);
}

class LayerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_Counts = Counts();
    WNDCLASS wc = {};
    wc.lpfnWndProc = CountingWndProc;
    wc.lpszClassName = "LayerTestWindow";
    ASSERT_NE(RegisterClass(&wc), 0);
  }
  void TearDown() override {
    if (IsWindow(hWnd)) DestroyWindow(hWnd);
    PumpMessages();
    UnregisterClass("LayerTestWindow", TestInstance);
    WindowTest::TearDown();
  }
  void CreateTestWindow() {
    hWnd = CreateWindow("LayerTestWindow", "Test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, NULL,
                        0, TestInstance, NULL);
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    PumpMessages();
  }
  HWND hWnd = nullptr;
};

}  // namespace

TEST_F(LayerTest, ItemTextsAreUtf8WithWindows1252BytesShownAndCountsNeverSplitACharacter) {
  struct Case {
    const char *lpSet;       // bytes set
    int nMax;                // count passed to GetDlgItemText
    const char *lpExpected;  // bytes got back
  };
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F" "e", 8, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"Gr\xC3\xBC\xC3\x9F" "e", 5, "Gr\xC3\xBC"},
      {"Gr\xC3\xBC\xC3\x9F" "e", 4, "Gr"},
      {"Gr\xC3\xBC\xC3\x9F" "e", 1, ""},
      {"\xF0\x9F\x93\xA7", 4, ""},
      {"caf\xE9", 16, "caf\xC3\xA9"},            // Windows-1252 e acute
      {"\x80 5", 16, "\xE2\x82\xAC 5"},          // Windows-1252 euro sign
      {"\x81\xC3", 16, "\xC2\x81\xC3\x83"},      // an undefined byte and a cut sequence, kept
  };
  RunDialog([&](HWND hDlg) {
    for (const Case &c : cases) {
      SetDlgItemText(hDlg, ID_LINE, c.lpSet);
      EXPECT_EQ(ItemText(hDlg, ID_LINE, c.nMax), c.lpExpected) << c.lpSet << " / " << c.nMax;
    }
    SetWindowText(hDlg, "caf\xE9");
    EXPECT_EQ(WindowText(hDlg), "caf\xC3\xA9");
    EndDialog(hDlg, IDOK);
  });
}

TEST_F(LayerTest, MultiLineEditTakesAnyLineEndAndGivesCrLf) {
  RunDialog([&](HWND hDlg) {
    SetDlgItemText(hDlg, ID_TEXT, "one\r\ntwo\nthree\rfour\xC2\xA0!");
    EXPECT_EQ(static_cast<QPlainTextEdit *>(Item(hDlg, ID_TEXT))->blockCount(), 4);
    EXPECT_EQ(ItemText(hDlg, ID_TEXT), "one\r\ntwo\r\nthree\r\nfour\xC2\xA0!") << "a no-break space stays";
    EndDialog(hDlg, IDOK);
  });
}

TEST_F(LayerTest, EditsStopTakingInputAtTheirByteLimit) {
  struct Case {
    int id;                  // the edit
    int iLimit;              // EM_LIMITTEXT
    const char *lpTyped;     // keys typed ("\n": Enter)
    const char *lpExpected;  // the text then
  };
  const Case cases[] = {
      {ID_LINE, 5, "abcdefg", "abcde"},
      {ID_LINE, 5, "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
      {ID_TEXT, 6, "ab\ncdef", "ab\r\ncd"},
      {ID_TEXT, 3, "ab\nc", "abc"},  // the line end would take two bytes
  };
  RunDialog([&](HWND hDlg) {
    for (const Case &c : cases) {
      SetDlgItemText(hDlg, c.id, "");
      SendDlgItemMessage(hDlg, c.id, EM_LIMITTEXT, c.iLimit, 0);
      QWidget *lpEdit = Item(hDlg, c.id);
      QStringList parts = QString::fromUtf8(c.lpTyped).split('\n');
      for (qsizetype i = 0; i < parts.size(); i++) {
        if (i > 0) QTest::keyClick(lpEdit, Qt::Key_Return);
        for (QChar ch : parts[i]) {  // as typed: one key event per character, with its text
          Qt::Key code = ch.unicode() < 0x80 ? Qt::Key(QChar(ch).toUpper().unicode()) : Qt::Key_unknown;
          QTest::sendKeyEvent(QTest::Click, lpEdit, code, QString(ch), Qt::NoModifier);
        }
      }
      EXPECT_EQ(ItemText(hDlg, c.id), c.lpExpected) << c.lpTyped;
    }
    EndDialog(hDlg, IDOK);
  });
}

TEST_F(LayerTest, EnterEscapeButtonsAndTheCloseBoxAreCommands) {
  struct Case {
    const char *lpName;                       // what the user does
    std::function<void(HWND)> lpfnAct;        // does it
    int idExpected;                           // the command the procedure gets
  };
  const Case cases[] = {
      {"Enter in an edit", [](HWND h) { QTest::keyClick(Item(h, ID_LINE), Qt::Key_Return); }, IDOK},
      {"Enter on a button",
       [](HWND h) {
         Item(h, ID_OTHER)->setFocus();
         QTest::keyClick(Item(h, ID_OTHER), Qt::Key_Return);
       },
       ID_OTHER},
      {"Escape", [](HWND h) { QTest::keyClick(Item(h, ID_LINE), Qt::Key_Escape); }, IDCANCEL},
      {"Click", [](HWND h) { QTest::mouseClick(Item(h, ID_OTHER), Qt::LeftButton); }, ID_OTHER},
      {"Close box", [](HWND h) { h->widget->close(); }, IDCANCEL},
  };
  for (const Case &c : cases) {
    RunDialog([&](HWND hDlg) {
      c.lpfnAct(hDlg);
      EXPECT_TRUE(PumpUntil([] { return !g_Commands.empty(); })) << c.lpName;
      if (IsWindow(hDlg)) EndDialog(hDlg, 0);
    });
    ASSERT_FALSE(g_Commands.empty()) << c.lpName;
    EXPECT_EQ(g_Commands[0].id, c.idExpected) << c.lpName;
    EXPECT_EQ(g_Commands[0].code, BN_CLICKED) << c.lpName;
  }
}

TEST_F(LayerTest, MissingTemplateFails) {
  EXPECT_EQ(DialogBox(TestInstance, "NOSUCHDIALOG", NULL, LayerDlgProc), -1);
}

TEST_F(LayerTest, MessageBoxReturnsThePressedButton) {
  struct Case {
    UINT uType;                         // buttons, icon, default
    std::function<void(HWND)> lpfnAct;  // the user's answer
    int idExpected;                     // MessageBox's result
  };
  auto key = [](Qt::Key k) { return [k](HWND h) { QTest::keyClick(h->widget.data(), k); }; };
  auto press = [](int id) { return [id](HWND h) { SendMessage(h, WM_COMMAND, id, 0); }; };
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, key(Qt::Key_Return), IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, key(Qt::Key_Return), IDNO},
      {MB_YESNO, key(Qt::Key_Escape), IDNO},
      {MB_OKCANCEL, key(Qt::Key_Escape), IDCANCEL},
      {MB_OKCANCEL, press(IDOK), IDOK},
      {MB_OK | MB_ICONSTOP, press(IDOK), IDOK},
  };
  for (const Case &c : cases) {
    std::string caption;
    WhenModal([&](HWND hBox) {
      caption = WindowText(hBox);
      EXPECT_EQ(BoxText(hBox), "Go on?");
      c.lpfnAct(hBox);
    });
    EXPECT_EQ(MessageBox(NULL, "Go on?", NULL, c.uType), c.idExpected) << c.uType;
    EXPECT_EQ(caption, "Error") << "no caption: the default";
  }
}

TEST_F(LayerTest, TimerTicksAndPostedMessagesArriveWhileAMessageBoxWaits) {
  CreateTestWindow();
  ASSERT_EQ(SetTimer(hWnd, 7, 5, NULL), 7u);
  WhenModal([&](HWND hBox) {
    PostMessage(hWnd, WM_USER + 5, 0, 0);
    // Only the box's own loop runs from here; a watcher answers once both came.
    QTimer *lpCheck = new QTimer(hBox->widget.data());
    QObject::connect(lpCheck, &QTimer::timeout, [hBox] {
      if (g_Counts.ticks >= 3 && !g_Counts.messages.empty()) SendMessage(hBox, WM_COMMAND, IDOK, 0);
    });
    lpCheck->start(5);
  });
  EXPECT_EQ(MessageBox(hWnd, "Waiting", "Test", MB_OK), IDOK);
  EXPECT_GE(g_Counts.ticks, 3);
  EXPECT_EQ(g_Counts.messages, std::vector<UINT>{WM_USER + 5});
  EXPECT_TRUE(KillTimer(hWnd, 7));
  EXPECT_EQ(GetTimerElapse(hWnd, 7), 0u);
}

TEST_F(LayerTest, MessageLoopDeliversInOrderUntilQuit) {
  CreateTestWindow();
  PostMessage(hWnd, WM_USER + 1, 0, 0);
  PostMessage(hWnd, WM_USER + 2, 0, 0);
  PostQuitMessage(7);
  MSG msg;
  while (GetMessage(&msg, NULL, 0, 0)) DispatchMessage(&msg);
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(g_Counts.messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  PostMessage(hWnd, WM_USER + 3, 0, 0);
  DestroyWindow(hWnd);
  PumpMessages();
  EXPECT_EQ(g_Counts.messages.size(), 2u) << "a destroyed window's queued messages are dropped";
  EXPECT_FALSE(PostMessage(hWnd, WM_USER + 4, 0, 0));
}

TEST_F(LayerTest, ListBoxKeepsTheBytesAddedAndDrawsOnceAfterRedrawIsBackOn) {
  CreateTestWindow();
  HWND hList = CreateWindow("listbox", NULL, WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS, 0, 0,
                            300, 200, hWnd, (HMENU)55, TestInstance, NULL);
  ASSERT_NE(hList, nullptr);
  QListView *lpView = static_cast<QListView *>(hList->widget.data());
  SendMessage(hList, WM_SETREDRAW, FALSE, 0);
  char szLine[32];
  for (int i = 0; i < 1000; i++) {
    wsprintf(szLine, "line %d\t\x93quoted\x94", i);
    EXPECT_EQ(SendMessage(hList, LB_ADDSTRING, 0, (LPARAM)szLine), i);
  }
  EXPECT_EQ(SendMessage(hList, LB_GETCOUNT, 0, 0), 1000);
  EXPECT_EQ(lpView->model()->rowCount(), 0) << "nothing reaches the view while drawing is off";
  SendMessage(hList, WM_SETREDRAW, TRUE, 0);
  EXPECT_EQ(lpView->model()->rowCount(), 1000);
  char szGot[32] = {};
  EXPECT_EQ(SendMessage(hList, LB_GETTEXT, 7, (LPARAM)szGot), 15);
  EXPECT_STREQ(szGot, "line 7\t\x93quoted\x94");
  EXPECT_EQ(lpView->model()->index(7, 0).data().toString(), QString::fromUtf8("line 7\t\xE2\x80\x9Cquoted\xE2\x80\x9D"));
  EXPECT_EQ(SendMessage(hList, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(hList, LB_SETCURSEL, 5, 0), 5);
  EXPECT_EQ(SendMessage(hList, LB_GETCURSEL, 0, 0), 5);
  PumpMessages();
  EXPECT_TRUE(g_Counts.commands.empty()) << "a selection by the program is not reported";
  QRect rect = lpView->visualRect(lpView->model()->index(5, 0));
  QTest::mouseClick(lpView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mousePress(lpView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(lpView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseRelease(lpView->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  PumpMessages();
  ASSERT_FALSE(g_Counts.commands.empty());
  EXPECT_EQ(g_Counts.commands.back().id, 55);
  EXPECT_EQ(g_Counts.commands.back().code, LBN_DBLCLK);
  SendMessage(hList, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(hList, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(hList, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST(TabStops, ColumnsStartOnFixedStopsPastTheirText) {
  QFontMetrics fm(QApplication::font());
  int iTab = ListTabWidth(fm);
  EXPECT_EQ(iTab, 8 * fm.averageCharWidth());
  QList<int> shortFirst = TabbedColumnStarts("a\tX", fm, iTab);
  QList<int> longerFirst = TabbedColumnStarts("abc\tY", fm, iTab);
  EXPECT_EQ(shortFirst, (QList<int>{0, iTab}));
  EXPECT_EQ(longerFirst, shortFirst) << "texts shorter than a stop line up at it";
  QString wide(20, QChar('m'));
  QList<int> wideFirst = TabbedColumnStarts(wide + "\tZ\tW", fm, iTab);
  ASSERT_EQ(wideFirst.size(), 3);
  EXPECT_EQ(wideFirst[1] % iTab, 0);
  EXPECT_GT(wideFirst[1], fm.horizontalAdvance(wide));
  EXPECT_LE(wideFirst[1] - fm.horizontalAdvance(wide), iTab);
}
