// The window layer on its own: dialog item texts (UTF-8, Windows-1252 bytes,
// bounded counts, CR LF), edit limits, Enter and Escape, message boxes, the
// message queue and timers during a modal loop, the list box (its tabs, its
// keys offered to the parent, its scrolling), window rectangles, resizable
// dialogs, the file chooser, the texts of a desktop notification, and what
// assistive technology is told of the controls.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>

#include "harness.h"
#include "platform/window/internal.h"  // the tab layout, which no public call shows

namespace {

const int ID_LINE = 100, ID_TEXT = 101, ID_LIST = 102, ID_VALUE = 103, ID_OTHER = 3;

const DLGITEMTEMPLATE LayerItems[] = {
    {"static", SS_LEFT, -1, "&Name:", 5, 5, 40, 8},
    {"edit", ES_AUTOHSCROLL, ID_LINE, nullptr, 50, 4, 100, 12},
    {"edit", ES_MULTILINE | WS_VSCROLL, ID_TEXT, nullptr, 5, 20, 150, 40},
    {"listbox", WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, ID_LIST, nullptr, 5, 64, 150, 30},
    {"button", BS_DEFPUSHBUTTON, IDOK, "&OK", 5, 98, 40, 14},
    {"button", BS_PUSHBUTTON, IDCANCEL, "&Cancel", 50, 98, 40, 14},
    {"button", BS_PUSHBUTTON, ID_OTHER, "&Other", 95, 98, 40, 14},
};
// A label for a value, one for a field, a line that labels nothing, and a
// label with nothing after it.
const DLGITEMTEMPLATE LabelItems[] = {
    {"static", SS_RIGHT, -1, "From:", 5, 5, 40, 8},
    {"static", SS_LEFT | SS_NOPREFIX, ID_VALUE, nullptr, 50, 5, 100, 8},
    {"static", SS_RIGHT, -1, "&Title :", 5, 17, 40, 8},
    {"edit", ES_AUTOHSCROLL, ID_LINE, nullptr, 50, 16, 100, 12},
    {"static", SS_LEFT, -1, "Nothing typed below is kept.", 5, 31, 150, 8},
    {"edit", ES_MULTILINE | WS_VSCROLL, ID_TEXT, nullptr, 5, 41, 150, 40},
    {"button", BS_DEFPUSHBUTTON, IDOK, "&OK", 5, 84, 40, 14},
    {"static", SS_LEFT, -1, "Last:", 50, 86, 40, 8},
};
const DLGTEMPLATE LayerDialogs[] = {
    {"LAYERTEST", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 160, 116, "Layer", "Helv", 8, LayerItems,
     sizeof LayerItems / sizeof LayerItems[0]},
    {"SIZETEST", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 10, 10, 160, 116, "Sizes", "Helv", 8, LayerItems,
     sizeof LayerItems / sizeof LayerItems[0]},
    {"LABELTEST", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 160, 102, "Labels", "Helv", 8, LabelItems,
     sizeof LabelItems / sizeof LabelItems[0]},
};
const RESOURCES LayerResources = {nullptr, 0, nullptr, 0, LayerDialogs, sizeof LayerDialogs / sizeof LayerDialogs[0]};

struct Command {
  int id;     // LOWORD(wParam)
  int code;   // HIWORD(lParam)
};
std::vector<Command> g_Commands;  // commands the test dialog's procedure got

struct Message {
  WPARAM wParam;  // as the procedure got them
  LPARAM lParam;
};
std::vector<Message> g_Sizes;      // WM_SIZE the test dialog's procedure got
std::vector<Message> g_DialogKeys;  // WM_VKEYTOITEM the test dialog's procedure got
BOOL g_bDialogKeyAnswer = FALSE;    // what it answers them

BOOL LayerDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_SIZE) g_Sizes.push_back(Message{wParam, lParam});
  if (message == WM_VKEYTOITEM) {
    g_DialogKeys.push_back(Message{wParam, lParam});
    return g_bDialogKeyAnswer;
  }
  if (message != WM_COMMAND) return FALSE;
  g_Commands.push_back(Command{LOWORD(wParam), HIWORD(lParam)});
  if (wParam == IDOK || wParam == IDCANCEL) EndDialog(hDlg, (int)wParam);
  return TRUE;
}

// Runs the test dialog with lpfnAct acting on it once it shows; returns
// DialogBox's result. The action ends the dialog or leaves that to a key.
int RunDialog(std::function<void(HWND)> lpfnAct, LPCSTR lpTemplate = "LAYERTEST") {
  static bool bRegistered = false;
  if (!bRegistered) RegisterResources(&LayerResources);
  bRegistered = true;
  g_Commands.clear();
  g_Sizes.clear();
  g_DialogKeys.clear();
  g_bDialogKeyAnswer = FALSE;
  OnModal(std::move(lpfnAct));
  return DialogBox(TestInstance, lpTemplate, NULL, LayerDlgProc);
}

std::string ItemText(HWND hDlg, int id, int nMax = 512) {
  std::string text(512, '\0');
  UINT n = GetDlgItemText(hDlg, id, text.data(), nMax);
  EXPECT_EQ(n, std::strlen(text.c_str()));
  return text.c_str();
}

QWidget *Item(HWND hDlg, int id) { return WidgetOf(GetDlgItem(hDlg, id)); }

// What assistive technology reads of a window: its name, and the names of
// those it stands in a relation to.
QAccessibleInterface *Face(HWND hWnd) { return QAccessible::queryAccessibleInterface(WidgetOf(hWnd)); }
QString Name(HWND hWnd) { return Face(hWnd)->text(QAccessible::Name); }
QStringList Related(QAccessibleInterface *lpFace, QAccessible::Relation relation) {
  QStringList names;
  for (const auto &rel : lpFace->relations(relation))
    if (rel.second & relation) names.append(rel.first->text(QAccessible::Name));
  return names;
}

// A plain test window whose procedure counts what it gets.
struct Counts {
  int ticks = 0;                 // WM_TIMER
  std::vector<UINT> messages;    // WM_USER and above, in order
  std::vector<Command> commands;  // WM_COMMAND
  std::vector<Message> keys;     // WM_VKEYTOITEM
  LRESULT lKeyAnswer = -1;       // what the procedure answers WM_VKEYTOITEM
};
Counts g_Counts;

LRESULT CountingWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_VKEYTOITEM) {
    g_Counts.keys.push_back(Message{wParam, lParam});
    return g_Counts.lKeyAnswer;
  }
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
      {"Close box", [](HWND h) { WidgetOf(h)->close(); }, IDCANCEL},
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
  auto key = [](Qt::Key k) { return [k](HWND h) { QTest::keyClick(WidgetOf(h), k); }; };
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
    OnModal([&](HWND hBox) {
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
  OnModal([&](HWND hBox) {
    PostMessage(hWnd, WM_USER + 5, 0, 0);
    // Only the box's own loop runs from here; a watcher answers once both came.
    QTimer *lpCheck = new QTimer(WidgetOf(hBox));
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
  QAbstractItemView *lpView = static_cast<QAbstractItemView *>(WidgetOf(hList));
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

namespace {

// The lines a list shows, top row first.
std::string ShownLines(HWND hList) {
  std::string shown;
  int nRows = (int)SendMessage(hList, LB_GETSHOWNCOUNT, 0, 0);
  for (int iRow = 0; iRow < nRows; iRow++) {
    char szLine[32] = {};
    SendMessage(hList, LB_GETTEXT, SendMessage(hList, LB_GETSHOWNINDEX, iRow, 0), (LPARAM)szLine);
    shown += std::string(iRow ? " " : "") + szLine;
  }
  return shown;
}

BOOL ShowsNoX(int, LPCSTR lpLine, int cbLine, LPVOID) { return std::string(lpLine, (size_t)cbLine).find('x') == std::string::npos; }

struct LineChangeCase {
  const char *lpName;      // the view
  LISTVIEW view;           // as set
  const char *lpAfter;     // the rows after the closing line went, two lines came and it came back
  const char *lpRetexted;  // the rows after line 1 took an 'x' and line 3 lost its own
};

}  // namespace

// A list that takes new lines before its closing one, and lines whose text
// changes (a mark turned), in every view: the rows follow, the filter is
// asked again, and the selection stays on its line.
TEST_F(LayerTest, LinesRemovedAndRetextedKeepEveryViewRight) {
  const LineChangeCase cases[] = {
      {"plain", {0, nullptr, nullptr}, "a b cx d e end", "a bx c d e end"},
      {"filtered", {0, ShowsNoX, nullptr}, "a b d e end", "a c d e end"},
      {"reversed", {LV_REVERSE | LV_LASTSTAYS, nullptr, nullptr}, "e d cx b a end", "e d c bx a end"},
      {"filtered reversed", {LV_REVERSE | LV_LASTSTAYS, ShowsNoX, nullptr}, "e d b a end", "e d c a end"},
  };
  CreateTestWindow();
  for (const LineChangeCase &c : cases) {
    HWND hList = CreateWindow("listbox", NULL, WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY, 0, 0, 300, 200, hWnd,
                              (HMENU)56, TestInstance, NULL);
    for (const char *lpLine : {"a", "b", "cx", "end"}) SendMessage(hList, LB_ADDSTRING, 0, (LPARAM)lpLine);
    SendMessage(hList, LB_SETVIEW, 0, (LPARAM)&c.view);
    SendMessage(hList, LB_SETCURSEL, 1, 0);
    SendMessage(hList, WM_SETREDRAW, FALSE, 0);
    EXPECT_EQ(SendMessage(hList, LB_DELETESTRING, 3, 0), 3) << c.lpName;
    for (const char *lpLine : {"d", "e", "end"}) SendMessage(hList, LB_ADDSTRING, 0, (LPARAM)lpLine);
    SendMessage(hList, WM_SETREDRAW, TRUE, 0);
    EXPECT_EQ(ShownLines(hList), c.lpAfter) << c.lpName;
    EXPECT_EQ(SendMessage(hList, LB_GETCURSEL, 0, 0), 1) << c.lpName << ": the selection stays on its line";
    EXPECT_EQ(SendMessage(hList, LB_SETLINETEXT, 1, (LPARAM)"bx"), LB_OKAY);
    EXPECT_EQ(SendMessage(hList, LB_SETLINETEXT, 2, (LPARAM)"c"), LB_OKAY);
    EXPECT_EQ(ShownLines(hList), c.lpRetexted) << c.lpName;
    char szLine[8] = {};
    SendMessage(hList, LB_GETTEXT, 1, (LPARAM)szLine);
    EXPECT_STREQ(szLine, "bx") << "a longer text is kept whole";
    EXPECT_EQ(SendMessage(hList, LB_DELETESTRING, 6, 0), LB_ERR);
    EXPECT_EQ(SendMessage(hList, LB_SETLINETEXT, 6, (LPARAM)"z"), LB_ERR);
    DestroyWindow(hList);
  }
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

// What a notification carries: control characters of every kind as
// blanks in both parts, and markup's own characters as entities in the body
// alone (the summary is plain text to the service).
struct NotifyTextCase {
  const char *lpName;     // the case
  const char *lpText;     // the bytes given
  const char *lpSummary;  // as the summary carries them (UTF-8)
  const char *lpBody;     // as the body carries them
};

TEST(NotificationText, ControlCharactersAreBlanksAndTheBodyIsEscaped) {
  const NotifyTextCase cases[] = {
      {"plain", "Lunch on Friday", "Lunch on Friday", "Lunch on Friday"},
      {"markup", "<b>&\"'", "<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {"c0", "a\nb\tc\rd\x1b[1m\x01", "a b c d [1m ", "a b c d [1m "},
      {"del", "x\x7fy", "x y", "x y"},
      {"c1_utf8", "n\xc2\x85l\xc2\x9bm", "n l m", "n l m"},
      {"c1_byte", "q\x81r", "q r", "q r"},  // no UTF-8: the byte's Windows-1252 character, a control
      {"cp1252_byte", "e\x80", "e\xe2\x82\xac", "e\xe2\x82\xac"},  // the euro sign is no control
      {"letters", "caf\xc3\xa9 & co", "caf\xc3\xa9 & co", "caf\xc3\xa9 &amp; co"},
      {"empty", "", "", ""},
  };
  for (const NotifyTextCase &c : cases) {
    EXPECT_EQ(NotificationText(c.lpText, false).toStdString(), c.lpSummary) << c.lpName;
    EXPECT_EQ(NotificationText(c.lpText, true).toStdString(), c.lpBody) << c.lpName;
  }
  EXPECT_EQ(NotificationText(nullptr, true).toStdString(), "");
}

namespace {

std::string SizeText(int iWidth, int iHeight) { return std::to_string(iWidth) + "x" + std::to_string(iHeight); }
std::string SizeText(const QSize &size) { return SizeText(size.width(), size.height()); }
std::string SizeText(LPARAM lSize) { return SizeText(LOWORD(lSize), HIWORD(lSize)); }

int Opened(const std::vector<Command> &commands) {
  return (int)std::count_if(commands.begin(), commands.end(), [](const Command &c) { return c.code == LBN_DBLCLK; });
}

// Where the first ink of a line of the list lies, at or right of xFrom
// (viewport pixels); -1 if the line has none there.
int InkStart(QAbstractItemView *lpView, int iRow, int xFrom) {
  const int INK_CONTRAST = 96;  // grey levels between a glyph's core and the background
  QImage image = lpView->viewport()->grab().toImage();
  QRect rect = lpView->visualRect(lpView->model()->index(iRow, 0));
  int iBackground = qGray(image.pixel(rect.right() - 1, rect.center().y()));
  for (int x = xFrom; x < rect.right() - 1; x++)
    for (int y = rect.top(); y <= rect.bottom(); y++)
      if (std::abs(qGray(image.pixel(x, y)) - iBackground) > INK_CONTRAST) return x;
  return -1;
}

}  // namespace

// A key on a list with LBS_WANTKEYBOARDINPUT reaches the parent first, with
// the selected line; -2 from the parent keeps the list from acting on it.
TEST_F(LayerTest, ListKeysGoToTheParentFirstAndItsMinusTwoKeepsThemFromTheList) {
  struct Case {
    const char *lpName;  // what the user does
    DWORD dwStyle;       // the list's keyboard style
    Qt::Key key;         // the key pressed
    int iSelected;       // the selected line before (-1: none)
    LRESULT lAnswer;     // the parent's answer to WM_VKEYTOITEM
    int iVirtualKey;     // what WM_VKEYTOITEM carries; 0: the parent is not asked
    int iSelectedAfter;  // the selected line after
    int nOpened;         // LBN_DBLCLK the parent gets
  };
  const DWORD WANT = LBS_WANTKEYBOARDINPUT;
  const Case cases[] = {
      {"Delete taken by the parent", WANT, Qt::Key_Delete, 2, -2, VK_DELETE, 2, 0},
      {"Delete with no line selected", WANT, Qt::Key_Delete, -1, -2, VK_DELETE, LB_ERR, 0},
      {"Enter left to the list", WANT, Qt::Key_Return, 1, -1, VK_RETURN, 1, 1},
      {"keypad Enter left to the list", WANT, Qt::Key_Enter, 1, -1, VK_RETURN, 1, 1},
      {"Enter taken by the parent", WANT, Qt::Key_Return, 1, -2, VK_RETURN, 1, 0},
      {"a letter left to the list finds its line", WANT, Qt::Key_C, 0, -1, 'C', 2, 0},
      {"a letter taken by the parent", WANT, Qt::Key_C, 0, -2, 'C', 0, 0},
      {"an arrow goes to the list", WANT, Qt::Key_Down, 0, -2, 0, 1, 0},
      {"a full stop is no Delete", WANT, Qt::Key_Period, 0, -2, 0, 0, 0},
      {"a list without the style", 0, Qt::Key_Return, 1, -2, 0, 1, 1},
  };
  CreateTestWindow();
  for (const Case &c : cases) {
    HWND hList = CreateWindow("listbox", NULL, WS_CHILD | WS_VISIBLE | LBS_NOTIFY | c.dwStyle, 0, 0, 200, 100, hWnd,
                              (HMENU)56, TestInstance, NULL);
    for (const char *lpLine : {"alpha", "bravo", "charlie", "delta"}) SendMessage(hList, LB_ADDSTRING, 0, (LPARAM)lpLine);
    SendMessage(hList, LB_SETCURSEL, c.iSelected, 0);
    g_Counts = Counts();
    g_Counts.lKeyAnswer = c.lAnswer;
    SetFocus(hList);
    QTest::keyClick(WidgetOf(hList), c.key);
    PumpMessages();
    if (c.iVirtualKey) {
      ASSERT_EQ(g_Counts.keys.size(), 1u) << c.lpName;
      EXPECT_EQ(LOWORD(g_Counts.keys[0].wParam), c.iVirtualKey) << c.lpName;
      EXPECT_EQ((SHORT)HIWORD(g_Counts.keys[0].wParam), c.iSelected) << c.lpName;
      EXPECT_EQ(g_Counts.keys[0].lParam, (LPARAM)hList) << c.lpName;
    } else {
      EXPECT_TRUE(g_Counts.keys.empty()) << c.lpName;
    }
    EXPECT_EQ(SendMessage(hList, LB_GETCURSEL, 0, 0), c.iSelectedAfter) << c.lpName;
    EXPECT_EQ(Opened(g_Counts.commands), c.nOpened) << c.lpName;
    DestroyWindow(hList);
  }
}

// In a dialog the procedure answers WM_VKEYTOITEM; a key it takes does not
// go on to the dialog either (Escape would cancel).
TEST_F(LayerTest, ADialogProcedureTakesTheKeysOfItsList) {
  EXPECT_EQ(RunDialog([&](HWND hDlg) {
              QWidget *lpList = Item(hDlg, ID_LIST);
              lpList->setFocus();
              g_bDialogKeyAnswer = -2;
              QTest::keyClick(lpList, Qt::Key_Escape);
              PumpMessages();
              EXPECT_TRUE(g_Commands.empty()) << "the procedure took Escape";
              g_bDialogKeyAnswer = FALSE;
              QTest::keyClick(lpList, Qt::Key_Escape);
            }),
            IDCANCEL);
  ASSERT_EQ(g_DialogKeys.size(), 2u);
  for (const Message &key : g_DialogKeys) {
    EXPECT_EQ(LOWORD(key.wParam), VK_ESCAPE);
    EXPECT_EQ((SHORT)HIWORD(key.wParam), LB_ERR) << "no line selected";
  }
}

TEST_F(LayerTest, SetTopIndexScrollsALineToTheTopAsFarAsTheListGoes) {
  CreateTestWindow();
  HWND hList = CreateWindow("listbox", NULL, WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 300, 200, hWnd, (HMENU)55,
                            TestInstance, NULL);
  QAbstractItemView *lpView = static_cast<QAbstractItemView *>(WidgetOf(hList));
  char szLine[16];
  for (int i = 0; i < 100; i++) {
    wsprintf(szLine, "line %d", i);
    SendMessage(hList, LB_ADDSTRING, 0, (LPARAM)szLine);
  }
  const int LAST_PAGE = -2;  // the list scrolled to its end, the last line at the bottom
  struct Case {
    int iIndex;        // LB_SETTOPINDEX
    LRESULT lResult;   // its result
    int iTop;          // LB_GETTOPINDEX then, or LAST_PAGE
  };
  const Case cases[] = {
      {50, LB_OKAY, 50}, {0, LB_OKAY, 0}, {70, LB_OKAY, 70}, {100, LB_ERR, 70}, {-1, LB_ERR, 70}, {99, LB_OKAY, LAST_PAGE},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SendMessage(hList, LB_SETTOPINDEX, c.iIndex, 0), c.lResult) << c.iIndex;
    PumpMessages();
    int iTop = (int)SendMessage(hList, LB_GETTOPINDEX, 0, 0);
    if (c.iTop != LAST_PAGE) {
      EXPECT_EQ(iTop, c.iTop) << c.iIndex;
      continue;
    }
    EXPECT_LT(iTop, 99);
    EXPECT_EQ(lpView->verticalScrollBar()->value(), lpView->verticalScrollBar()->maximum());
    EXPECT_TRUE(lpView->viewport()->rect().contains(lpView->visualRect(lpView->model()->index(99, 0))));
  }
}

// The second column of a line is drawn where the tab stops say: measured by
// its ink against a line that starts with the same letter.
TEST_F(LayerTest, TabPositionsMoveTheColumnsAndFixedStopsComeBackWithNone) {
  CreateTestWindow();
  HWND hList = CreateWindow("listbox", NULL, WS_CHILD | WS_VISIBLE | LBS_USETABSTOPS, 0, 0, 300, 100, hWnd,
                            (HMENU)55, TestInstance, NULL);
  QAbstractItemView *lpView = static_cast<QAbstractItemView *>(WidgetOf(hList));
  SendMessage(hList, LB_ADDSTRING, 0, (LPARAM) "W");
  SendMessage(hList, LB_ADDSTRING, 0, (LPARAM) "Name\tW");
  int iName = LOWORD(GetWindowTextExtent(hList, "Name"));
  int iW = LOWORD(GetWindowTextExtent(hList, "W"));
  int iTab = ListTabWidth(lpView->fontMetrics());
  int iFixed = (iName / iTab + 1) * iTab;
  struct Case {
    const char *lpName;     // what the stops are
    std::vector<int> stops;  // LB_SETTABPOSITIONS
    int iColumn;            // where the second column starts
  };
  const Case cases[] = {
      {"the fixed stops", {}, iFixed},
      {"stops within and at the end of the text are passed over", {iName - 1, iName, iFixed + 40}, iFixed + 40},
      {"past the last stop the fixed ones go on", {iName - 1}, iFixed},
      {"a stop past the text", {iFixed + 20}, iFixed + 20},
      {"no stops: the fixed ones again", {}, iFixed},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SendMessage(hList, LB_SETTABPOSITIONS, c.stops.size(), (LPARAM)c.stops.data()), LB_OKAY);
    int xLineStart = InkStart(lpView, 0, 0);
    ASSERT_GE(xLineStart, 0);
    int xColumn = InkStart(lpView, 1, xLineStart + iName + 1);
    EXPECT_NEAR(xColumn - xLineStart, c.iColumn, 1) << c.lpName;
    EXPECT_GE(lpView->sizeHintForIndex(lpView->model()->index(1, 0)).width(), c.iColumn + iW) << c.lpName;
  }
}

// A static as a child of a top-level window shows, takes its text and moves;
// the rectangles of both come back as they were set.
TEST_F(LayerTest, AStaticInAWindowShowsTakesItsTextAndMoves) {
  CreateTestWindow();
  HWND hStatic = CreateWindow("static", "&Ready", WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 5, 120, 16, hWnd, (HMENU)57,
                              TestInstance, NULL);
  ASSERT_NE(hStatic, nullptr);
  QLabel *lpLabel = qobject_cast<QLabel *>(WidgetOf(hStatic));
  ASSERT_NE(lpLabel, nullptr);
  PumpMessages();
  EXPECT_TRUE(IsWindowVisible(hStatic));
  EXPECT_EQ(lpLabel->text(), "Ready");
  EXPECT_TRUE(SetWindowText(hStatic, "3 new messages"));
  EXPECT_EQ(WindowText(hStatic), "3 new messages");
  EXPECT_EQ(lpLabel->text(), "3 new messages");
  EXPECT_FALSE(lpLabel->wordWrap()) << "one line high";

  int iLine = HIWORD(GetWindowTextExtent(hStatic, "x"));
  EXPECT_TRUE(MoveWindow(hStatic, 30, 40, 150, 3 * iLine, TRUE));
  PumpMessages();
  RECT rect;
  ASSERT_TRUE(GetWindowRect(hStatic, &rect));
  POINT corner = {rect.left, rect.top};
  ASSERT_TRUE(ScreenToClient(hWnd, &corner));
  EXPECT_EQ(corner.x, 30);
  EXPECT_EQ(corner.y, 40);
  EXPECT_EQ(rect.right - rect.left, 150);
  EXPECT_EQ(rect.bottom - rect.top, 3 * iLine);
  EXPECT_TRUE(lpLabel->wordWrap()) << "made taller, it wraps";

  ASSERT_TRUE(MoveWindow(hWnd, 40, 50, 420, 310, TRUE));
  PumpMessages();
  ASSERT_TRUE(GetWindowRect(hWnd, &rect));
  EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<int>{40, 50, 460, 360}));

  DWORD dwExtent = GetWindowTextExtent(hStatic, "caf\xE9");
  EXPECT_EQ(dwExtent, GetWindowTextExtent(hStatic, "caf\xC3\xA9")) << "the same text in either encoding";
  EXPECT_GT(LOWORD(dwExtent), LOWORD(GetWindowTextExtent(hStatic, "caf")));
  EXPECT_EQ(GetWindowTextExtent(hStatic, ""), (DWORD)MAKELONG(0, iLine));
  DestroyWindow(hStatic);
  EXPECT_EQ(GetWindowTextExtent(hStatic, "x"), 0u);
  EXPECT_FALSE(GetWindowRect(hStatic, &rect));
  EXPECT_FALSE(ScreenToClient(hStatic, &corner));
}

// The user resizes the dialog; a WS_THICKFRAME one follows down to its
// template's size and tells its procedure each size, the others stay.
TEST_F(LayerTest, AThickFrameDialogResizesDownToItsTemplateSizeAndReportsEachSize) {
  struct Step {
    int dx, dy;  // the size the user drags to, from the template's
  };
  const Step steps[] = {{60, 40}, {-30, -20}, {80, -10}};
  for (bool bResizable : {true, false}) {
    RunDialog(
        [&](HWND hDlg) {
          RECT initial;
          GetClientRect(hDlg, &initial);
          QSize start(initial.right, initial.bottom);
          QWidget *lpDialog = WidgetOf(hDlg);
          EXPECT_EQ(lpDialog->windowHandle()->minimumSize(), start) << "what the desktop is told";
          for (const Step &step : steps) {
            lpDialog->resize(start.width() + step.dx, start.height() + step.dy);
            PumpMessages();
            QSize expected = bResizable ? start.expandedTo(QSize(start.width() + step.dx, start.height() + step.dy)) : start;
            RECT rect;
            GetClientRect(hDlg, &rect);
            EXPECT_EQ(SizeText(rect.right, rect.bottom), SizeText(expected)) << bResizable << " " << step.dx;
            if (bResizable && !g_Sizes.empty()) {
              EXPECT_EQ(g_Sizes.back().wParam, (WPARAM)SIZE_RESTORED);
              EXPECT_EQ(SizeText(g_Sizes.back().lParam), SizeText(expected)) << step.dx;
            }
          }
          if (bResizable) {
            lpDialog->showMaximized();
            EXPECT_TRUE(PumpUntil([&] { return !g_Sizes.empty() && g_Sizes.back().wParam == SIZE_MAXIMIZED; }));
            RECT rect;
            GetClientRect(hDlg, &rect);
            if (!g_Sizes.empty()) {
              EXPECT_EQ(SizeText(g_Sizes.back().lParam), SizeText(rect.right, rect.bottom));
            }
          }
          EXPECT_EQ(g_Sizes.size(), bResizable ? std::size(steps) + 1 : 0u) << "one WM_SIZE for each new size";
          EndDialog(hDlg, IDOK);
        },
        bResizable ? "SIZETEST" : "LAYERTEST");
  }
}

TEST_F(LayerTest, TheSaveFileHookStandsInForTheChooser) {
  static std::string s_proposed;
  static BOOL s_bChoose;
  SAVEFILEPROC lpfnHook = [](OPENFILENAME *lpofn) -> BOOL {
    s_proposed = lpofn->lpstrFile;
    if (s_bChoose) lstrcpyn(lpofn->lpstrFile, "/srv/out/letter.txt", (int)lpofn->nMaxFile);
    return s_bChoose;
  };
  EXPECT_EQ(SetSaveFileHook(lpfnHook), nullptr) << "none set: the desktop's chooser";
  for (BOOL bChoose : {TRUE, FALSE}) {
    s_bChoose = bChoose;
    char szFile[64] = "letter.txt";
    OPENFILENAME ofn = {NULL, szFile, sizeof szFile, "Save As", OFN_OVERWRITEPROMPT};
    EXPECT_EQ(GetSaveFileName(&ofn), bChoose);
    EXPECT_EQ(s_proposed, "letter.txt");
    EXPECT_STREQ(szFile, bChoose ? "/srv/out/letter.txt" : "letter.txt");
  }
  EXPECT_EQ(SetSaveFileHook(nullptr), lpfnHook);
}

// The desktop's chooser (Qt's own on the offscreen platform) answered as a
// person would: it starts at the proposed name in the home directory and
// gives the absolute path, if that fits, asking before an existing file.
TEST_F(LayerTest, TheChooserStartsAtHomeAndGivesAnAbsolutePathThatFits) {
  struct Case {
    const char *lpName;  // what the user does
    bool bExists;        // the file is there already
    DWORD Flags;         // OFN_*
    bool bAccept;        // Save, else Cancel
    int iRoom;           // nMaxFile beyond the path's length
    BOOL bResult;        // GetSaveFileName's
    bool bAsked;         // the chooser asked before replacing
  };
  const Case cases[] = {
      {"saves", false, OFN_OVERWRITEPROMPT, true, 1, TRUE, false},
      {"a path one byte too long", false, OFN_OVERWRITEPROMPT, true, 0, FALSE, false},
      {"cancels", false, OFN_OVERWRITEPROMPT, false, 1, FALSE, false},
      {"replaces, asked", true, OFN_OVERWRITEPROMPT, true, 1, TRUE, true},
      {"replaces, not asked", true, 0, true, 1, TRUE, false},
  };
  const char *lpOldHome = getenv("HOME");
  std::string oldHome = lpOldHome ? lpOldHome : "";
  setenv("HOME", dir.c_str(), 1);
  const std::string path = dir + "/letter.txt";
  CreateTestWindow();
  for (const Case &c : cases) {
    std::remove(path.c_str());
    if (c.bExists) std::ofstream(path) << "old";
    std::string start;
    bool bAsked = false, bAnswered = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
      QWidget *lpModal = QApplication::activeModalWidget();
      if (QMessageBox *lpBox = qobject_cast<QMessageBox *>(lpModal)) {
        bAsked = true;
        lpBox->button(QMessageBox::Yes)->click();
      }
      QFileDialog *lpChooser = qobject_cast<QFileDialog *>(lpModal);
      if (!lpChooser || bAnswered) return;
      bAnswered = true;
      start = lpChooser->selectedFiles().value(0).toStdString();
      // Queued: the question it may ask runs a loop of its own, which this
      // timer must be out of to answer.
      QMetaObject::invokeMethod(lpChooser, c.bAccept ? "accept" : "reject", Qt::QueuedConnection);
    });
    person.start(10);
    std::vector<char> file(path.size() + 8, '\0');
    lstrcpy(file.data(), "letter.txt");
    OPENFILENAME ofn = {hWnd, file.data(), (DWORD)(path.size() + c.iRoom), NULL, c.Flags};
    EXPECT_EQ(GetSaveFileName(&ofn), c.bResult) << c.lpName;
    EXPECT_EQ(start, path) << c.lpName;
    EXPECT_STREQ(file.data(), c.bResult ? path.c_str() : "letter.txt") << c.lpName;
    EXPECT_EQ(bAsked, c.bAsked) << c.lpName;
  }
  setenv("HOME", oldHome.c_str(), 1);
}

// A template's static ending in ':' labels the next item: a field or a
// value is named by it and related to it both ways; a line without the
// colon, and a label with nothing after it, label nothing.
TEST_F(LayerTest, ATemplatesColonLabelsNameTheItemAfterIt) {
  RunDialog(
      [&](HWND hDlg) {
        SetDlgItemText(hDlg, ID_VALUE, "bob & co");
        HWND hValue = GetDlgItem(hDlg, ID_VALUE), hLine = GetDlgItem(hDlg, ID_LINE), hText = GetDlgItem(hDlg, ID_TEXT);
        HWND hFromLabel = GetWindow(hValue, GW_HWNDPREV), hTitleLabel = GetWindow(hLine, GW_HWNDPREV);
        HWND hNotice = GetWindow(hText, GW_HWNDPREV), hLast = GetWindow(GetDlgItem(hDlg, IDOK), GW_HWNDNEXT);
        EXPECT_EQ(WindowText(hFromLabel), "From:");
        EXPECT_EQ(GetWindow(hFromLabel, GW_HWNDPREV), nullptr) << "the first item";
        EXPECT_EQ(GetWindow(hLast, GW_HWNDNEXT), nullptr) << "the last item";
        EXPECT_EQ(GetWindow(hLast, 0), nullptr) << "no such command";
        struct {
          HWND hItem;        // the item after a static
          const char *lpName;  // the name it reads by
          QStringList labels;  // the names of what labels it
        } items[] = {{hValue, "From", {"From:"}}, {hLine, "Title", {"Title :"}}, {hText, "", {}}};
        for (auto &c : items) {
          EXPECT_EQ(Name(c.hItem), c.lpName);
          EXPECT_EQ(Related(Face(c.hItem), QAccessible::Label), c.labels) << c.lpName;
        }
        EXPECT_EQ(Related(Face(hFromLabel), QAccessible::Labelled), QStringList{"From"});
        EXPECT_EQ(Related(Face(hTitleLabel), QAccessible::Labelled), QStringList{"Title"});
        EXPECT_TRUE(Related(Face(hNotice), QAccessible::Labelled).isEmpty());
        EXPECT_TRUE(Related(Face(hLast), QAccessible::Labelled).isEmpty());
        QAccessibleTextInterface *lpValueText = Face(hValue)->textInterface();
        ASSERT_NE(lpValueText, nullptr) << "a value reads its text after its name";
        EXPECT_EQ(lpValueText->text(0, lpValueText->characterCount()), "bob & co");
        EXPECT_EQ(Face(hValue)->role(), QAccessible::StaticText);
        EXPECT_EQ(qobject_cast<QLabel *>(WidgetOf(hTitleLabel))->text(), "&Title :") << "its letter is underlined";
        QTest::keyClick(WidgetOf(hDlg), Qt::Key_T, Qt::AltModifier);
        EXPECT_EQ(GetFocus(), hLine) << "Alt and the label's letter go to its field";
        EXPECT_TRUE(SetAccessibleName(hText, "Notes"));
        EXPECT_TRUE(SetAccessibleDescription(hText, "Not kept"));
        EXPECT_EQ(Name(hText), "Notes");
        EXPECT_EQ(Face(hText)->text(QAccessible::Description), "Not kept");
        EXPECT_TRUE(SetControlLabel(hNotice, hText));
        EXPECT_EQ(Name(hText), "Nothing typed below is kept.") << "a label names what it labels";
        EXPECT_FALSE(SetControlLabel(hText, hNotice)) << "only a static labels";
        EXPECT_FALSE(SetAccessibleName(nullptr, "x"));
        EndDialog(hDlg, IDOK);
      },
      "LABELTEST");
}

// A line reads as its procedure makes it, or as it stands; never with a
// tab, while the line itself keeps its tabs.
int g_cbLineGot = -1, g_cbTextGot = -1;
bool g_bLineEnded = false;
int ReadLineAloud(LPCSTR lpLine, int cbLine, LPSTR lpText, int cbText) {
  g_cbLineGot = cbLine;
  g_cbTextGot = cbText;
  g_bLineEnded = lpLine[cbLine] == 0;
  return wsprintfN(lpText, (size_t)cbText, "read %s\t!", lpLine);
}

TEST_F(LayerTest, ListLinesReadAsTheirProcedureMakesThemAndNeverWithATab) {
  CreateTestWindow();
  HWND hList = CreateWindow("listbox", NULL, WS_CHILD | WS_VISIBLE | LBS_USETABSTOPS, 0, 0, 300, 200, hWnd,
                            (HMENU)55, TestInstance, NULL);
  SendMessage(hList, LB_ADDSTRING, 0, (LPARAM) "N  1.\tbob\tLunch");
  SendMessage(hList, LB_ADDSTRING, 0, (LPARAM) "caf\xE9");
  auto Line = [&](int iRow) { return Face(hList)->tableInterface()->cellAt(iRow, 0)->text(QAccessible::Name); };
  EXPECT_EQ(Line(0), "N  1. bob Lunch");
  EXPECT_EQ(Line(1), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(SendMessage(hList, LB_SETACCESSIBLETEXTPROC, 0, (LPARAM)ReadLineAloud), LB_OKAY);
  EXPECT_EQ(Line(0), "read N  1. bob Lunch !");
  EXPECT_EQ(g_cbLineGot, 15);
  EXPECT_EQ(g_cbTextGot, 15 + LB_ACCESSIBLE_TEXT_ROOM);
  EXPECT_TRUE(g_bLineEnded) << "the procedure gets the line with a zero after it";
  char szLine[32];
  SendMessage(hList, LB_GETTEXT, 0, (LPARAM)szLine);
  EXPECT_STREQ(szLine, "N  1.\tbob\tLunch") << "the line stays as it is";
  SendMessage(hList, LB_SETACCESSIBLETEXTPROC, 0, 0);
  EXPECT_EQ(Line(0), "N  1. bob Lunch");
  EXPECT_EQ(Face(hList)->role(), QAccessible::Table) << "a table of one column, its lines the rows";
  EXPECT_TRUE(SetAccessibleName(hList, "Messages"));
  EXPECT_EQ(Name(hList), "Messages");
}

// The status line reads as a status bar, its text changes with each new
// text, and its list's description follows it.
TEST_F(LayerTest, AStatusLineIsAStatusBarWhoseTextDescribesItsList) {
  CreateTestWindow();
  HWND hList = CreateWindow("listbox", NULL, WS_CHILD | WS_VISIBLE, 0, 0, 300, 150, hWnd, (HMENU)55, TestInstance, NULL);
  HWND hStatus = CreateWindow("static", "Listing...", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 160, 300, 20, hWnd,
                              (HMENU)56, TestInstance, NULL);
  HWND hOther = CreateWindow("static", "Other", WS_CHILD | WS_VISIBLE, 0, 180, 300, 20, hWnd, (HMENU)57, TestInstance,
                             NULL);
  EXPECT_EQ(Face(hStatus)->role(), QAccessible::StaticText);
  EXPECT_FALSE(SetStatusLine(hList, hStatus)) << "only a static is a status line";
  ASSERT_TRUE(SetStatusLine(hStatus, hList));
  EXPECT_EQ(Face(hStatus)->role(), QAccessible::StatusBar);
  EXPECT_EQ(Face(hOther)->role(), QAccessible::StaticText);
  EXPECT_EQ(Face(hList)->text(QAccessible::Description), "Listing...");
  for (const char *lpText : {"2 messages, 1 new & more", "", "1 message"}) {
    SetWindowText(hStatus, lpText);
    EXPECT_EQ(Face(hList)->text(QAccessible::Description), lpText);
    EXPECT_EQ(Name(hStatus), lpText);
    QAccessibleTextInterface *lpText2 = Face(hStatus)->textInterface();
    ASSERT_NE(lpText2, nullptr);
    EXPECT_EQ(lpText2->text(0, lpText2->characterCount()), lpText);
  }
}

// An edit made read-only keeps its text against the keys (its caret still
// moves) and says so; made editable again it takes them.
TEST_F(LayerTest, EditsTurnReadOnlyAndBackByMessage) {
  RunDialog([&](HWND hDlg) {
    for (int id : {ID_TEXT, ID_LINE}) {
      HWND hEdit = GetDlgItem(hDlg, id);
      SetDlgItemText(hDlg, id, "kept");
      EXPECT_EQ(SendMessage(hEdit, EM_SETREADONLY, TRUE, 0), 1);
      SetFocus(hEdit);
      QTest::keyClick(WidgetOf(hEdit), Qt::Key_Home);
      QTest::keyClick(WidgetOf(hEdit), Qt::Key_Right);
      QTest::keyClicks(WidgetOf(hEdit), "xy");
      QTest::keyClick(WidgetOf(hEdit), Qt::Key_Delete);
      EXPECT_EQ(ItemText(hDlg, id), "kept") << id;
      QAccessible::State state = Face(hEdit)->state();
      EXPECT_TRUE(state.readOnly) << id;
      if (id == ID_TEXT) {
        EXPECT_FALSE(state.editable) << "(Qt calls a read-only line editable still)";
      }
      QAccessibleTextInterface *lpText = Face(hEdit)->textInterface();
      ASSERT_NE(lpText, nullptr);
      EXPECT_EQ(lpText->cursorPosition(), 1) << "the caret moves through a read-only text " << id;
      EXPECT_EQ(SendMessage(hEdit, EM_SETREADONLY, FALSE, 0), 1);
      QTest::keyClicks(WidgetOf(hEdit), "xy");
      EXPECT_EQ(ItemText(hDlg, id), "kxyept") << id;
      EXPECT_TRUE(Face(hEdit)->state().editable) << id;
    }
    EXPECT_EQ(SendDlgItemMessage(hDlg, IDOK, EM_SETREADONLY, TRUE, 0), 0) << "a button is no edit";
    EndDialog(hDlg, IDOK);
  });
}
