// The reading pane beside or under the message list: the selected message
// shown as the Read dialog shows it, marked read after a short delay, and
// the sizing bar between the two; and the Message menu's commands, which
// act on the selected message whether the pane shows or not.
#include <cstring>

#include "app/dlgcommon.h"

namespace {

#define PANE_PADDING 4             // pixels around the pane's controls
#define PANE_BAR_SIZE 6            // the sizing bar's thickness
#define PANE_MIN_PERCENT 10        // the least of the room the pane (or the list) takes
#define PANE_DEFAULT_PERCENT 45
#define PANE_MARK_TIMER_ID 4       // the message shown long enough: it is marked read
#define PANE_RETRY_TIMER_ID 5      // the pane could not read the message (a lock, a busy store): again
#define PANE_RETRY_MS 1000
#define DEFAULT_MARK_SECONDS 1     // seconds a new message shows before it counts as read
#define MAX_MARK_SECONDS 3600
#define PROFILE_KEY_PANE "VeskMail Pane"                  // 1: the reading pane shows
#define PROFILE_KEY_PANE_BELOW "VeskMail Pane Below"      // 1: under the list; else beside it
#define PROFILE_KEY_PANE_PERCENT "VeskMail Pane Size"     // percent of the room the pane takes
#define PROFILE_KEY_MARK_SECONDS "VeskMail Mark Read Seconds"  // delay before a message shown counts as read

const char NOTHING_SELECTED[] = "No message is selected.";

// The pane's controls, made when it opens and gone when it closes.
struct PaneControl {
  int id;           // its control id
  LPCSTR lpClass;   // its class
  LPCSTR lpText;    // its first text
  DWORD dwStyle;    // its style besides WS_CHILD
};
const PaneControl PaneControls[] = {
    {IDC_PANE_BAR, "sizebar", NULL, 0},
    {IDC_PANE_REPLY, "button", "&Reply", WS_TABSTOP},
    {IDC_PANE_FORWARD, "button", "&Forward", WS_TABSTOP},
    {IDC_PANE_SAVE, "button", "Sa&ve As", WS_TABSTOP},
    {IDC_PANE_DELETE, "button", "&Delete", WS_TABSTOP},
    {IDC_PANE_FROM_LABEL, "static", "From:", SS_RIGHT},
    {IDC_PANE_FROM, "static", "", SS_LEFT | SS_NOPREFIX},
    {IDC_PANE_TIME_LABEL, "static", "Time Posted:", SS_RIGHT},
    {IDC_PANE_TIME, "static", "", SS_LEFT | SS_NOPREFIX},
    {IDC_PANE_TITLE_LABEL, "static", "Title:", SS_RIGHT},
    {IDC_PANE_TITLE, "edit", "", WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY},
    {IDC_PANE_TEXT, "edit", "", WS_BORDER | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY},
};
const int PANE_CONTROL_COUNT = (int)(sizeof PaneControls / sizeof PaneControls[0]);
const int PaneButtons[] = {IDC_PANE_REPLY, IDC_PANE_FORWARD, IDC_PANE_SAVE, IDC_PANE_DELETE};
const int PANE_BUTTON_COUNT = (int)(sizeof PaneButtons / sizeof PaneButtons[0]);

BOOL g_bPaneShown = 0;       // the pane is open
BOOL g_bPaneBelow = 0;       // it lies under the list, else beside it
int g_iPanePercent = PANE_DEFAULT_PERCENT;  // of the room for list and pane, the pane's
BOOL g_bPaneRetry = 0;       // the retry timer runs
BOOL g_bNothingShown = 0;    // the pane says no message is selected

// The message the pane shows: its number and line (0 and "": none), and the
// message as read, which the Message menu's commands act on.
LONG g_lPaneNumber = 0;
char g_szPaneLine[LIST_LINE_SIZE];
MailMsg g_PaneMsg;
char g_szPaneText[TEXT_BUFFER_SIZE];

HWND PaneItem(int id) { return GetDlgItem(hWndVeskMail, id); }

// The profile's number under lpKey within iLeast to iMost, iDefault when it
// holds none.
int ProfileNumber(LPCSTR lpKey, int iDefault, int iLeast, int iMost) {
  LONG l;
  if (!ReadProfileNumber(lpKey, iMost, &l)) l = iDefault;
  if (l < iLeast) return iLeast;
  return l > iMost ? iMost : (int)l;
}

void WriteProfileNumber(LPCSTR lpKey, int i) {
  char szValue[16];
  wsprintf(szValue, "%d", i);
  WriteProfileString(PROFILE_SECTION, lpKey, szValue);
}

// The sizing bar as a screen reader reads it: its name and its keys.
void NamePaneBar(void) {
  SetAccessibleName(PaneItem(IDC_PANE_BAR), "Reading pane border");
  SetAccessibleDescription(PaneItem(IDC_PANE_BAR), "The arrow keys move it");
}

void CreatePane(void) {
  for (int i = 0; i < PANE_CONTROL_COUNT; i++) {
    const PaneControl &c = PaneControls[i];
    DWORD dwStyle = WS_CHILD | WS_VISIBLE | c.dwStyle | (c.id == IDC_PANE_BAR && !g_bPaneBelow ? SZBS_VERT : 0);
    CreateWindow(c.lpClass, c.lpText, dwStyle, 0, 0, 0, 0, hWndVeskMail, (HMENU)(intptr_t)c.id, hInst, NULL);
  }
  const int Labels[][2] = {{IDC_PANE_FROM_LABEL, IDC_PANE_FROM}, {IDC_PANE_TIME_LABEL, IDC_PANE_TIME},
                           {IDC_PANE_TITLE_LABEL, IDC_PANE_TITLE}};
  for (const int *lpPair : Labels) SetControlLabel(PaneItem(lpPair[0]), PaneItem(lpPair[1]));
  SetAccessibleName(PaneItem(IDC_PANE_TEXT), MESSAGE_TEXT_NAME);
  NamePaneBar();
}

void DestroyPane(void) {
  for (int i = 0; i < PANE_CONTROL_COUNT; i++) {
    HWND hItem = PaneItem(PaneControls[i].id);
    if (hItem) DestroyWindow(hItem);
  }
}

void StopPaneTimers(void) {
  KillTimer(hWndVeskMail, PANE_MARK_TIMER_ID);
  KillTimer(hWndVeskMail, PANE_RETRY_TIMER_ID);
  g_bPaneRetry = 0;
}

// The header rows (From, Time Posted, Title) and the buttons over the text,
// inside the pane's rectangle.
void LayOutPaneControls(int x, int y, int cx, int cy) {
  int cyLine = HIWORD(GetWindowTextExtent(hWndVeskMail, "Ag"));
  int cyRow = cyLine + 2 * PANE_PADDING;
  int cxLabel = LOWORD(GetWindowTextExtent(hWndVeskMail, "Time Posted:")) + PANE_PADDING;
  // The buttons as wide as the widest text needs, narrower when the pane is.
  int xButton = x + PANE_PADDING;
  int cxButton = LOWORD(GetWindowTextExtent(hWndVeskMail, "Save As")) + 4 * PANE_PADDING;
  int cxRoom = (cx - PANE_PADDING) / PANE_BUTTON_COUNT - PANE_PADDING;
  if (cxButton > cxRoom) cxButton = cxRoom > 0 ? cxRoom : 0;
  for (int i = 0; i < PANE_BUTTON_COUNT; i++) {
    MoveWindow(PaneItem(PaneButtons[i]), xButton, y + PANE_PADDING, cxButton, cyRow, TRUE);
    xButton += cxButton + PANE_PADDING;
  }
  const int Labels[] = {IDC_PANE_FROM_LABEL, IDC_PANE_TIME_LABEL, IDC_PANE_TITLE_LABEL};
  const int Values[] = {IDC_PANE_FROM, IDC_PANE_TIME, IDC_PANE_TITLE};
  int yRow = y + cyRow + 2 * PANE_PADDING;
  int cxValue = cx - cxLabel - 3 * PANE_PADDING;
  for (int i = 0; i < 3; i++) {
    MoveWindow(PaneItem(Labels[i]), x + PANE_PADDING, yRow + PANE_PADDING / 2, cxLabel, cyLine, TRUE);
    MoveWindow(PaneItem(Values[i]), x + cxLabel + 2 * PANE_PADDING, yRow, cxValue > 0 ? cxValue : 0,
               i == 2 ? cyRow : cyLine + PANE_PADDING, TRUE);
    yRow += cyRow;
  }
  int cyText = y + cy - yRow - PANE_PADDING;
  MoveWindow(PaneItem(IDC_PANE_TEXT), x + PANE_PADDING, yRow, cx - 2 * PANE_PADDING > 0 ? cx - 2 * PANE_PADDING : 0,
             cyText > 0 ? cyText : 0, TRUE);
}

// What the pane shows when no message is: its fields empty and a word why.
void ShowNoMessage(LPCSTR lpWhy) {
  g_lPaneNumber = 0;
  g_szPaneLine[0] = 0;
  KillTimer(hWndVeskMail, PANE_MARK_TIMER_ID);
  SetDlgItemText(hWndVeskMail, IDC_PANE_FROM, "");
  SetDlgItemText(hWndVeskMail, IDC_PANE_TIME, "");
  SetDlgItemText(hWndVeskMail, IDC_PANE_TITLE, "");
  SetDlgItemText(hWndVeskMail, IDC_PANE_TEXT, lpWhy);
}

void ShowPaneMessage(void) {
  SetDlgItemText(hWndVeskMail, IDC_PANE_FROM, g_PaneMsg.sender);
  ShowTimePosted(hWndVeskMail, IDC_PANE_TIME, g_PaneMsg.sendTime);
  SetDlgItemText(hWndVeskMail, IDC_PANE_TITLE, g_PaneMsg.title);
  SetDlgItemText(hWndVeskMail, IDC_PANE_TEXT, g_szPaneText);
}

// The selected message line: its number and text; 0 for none or the end line.
LONG SelectedMessage(LPSTR lpLine) {
  LRESULT lSelected = SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0);
  LRESULT lCount = SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
  lpLine[0] = 0;
  if (!SetupIsFine || lSelected == LB_ERR || lSelected + 1 >= lCount) return 0;
  if (SendMessage(hWndMsgList, LB_GETTEXTLEN, lSelected, 0) >= LIST_LINE_SIZE) return 0;
  SendMessage(hWndMsgList, LB_GETTEXT, lSelected, (LPARAM)lpLine);
  return (LONG)(lSelected + 1);
}

// Reads message lNumber (line lpLine) into the pane's copy; a mailbox
// changed since the list was made is listed again and the message looked
// for once more. 1 when read.
BOOL ReadIntoPane(LONG lNumber, LPCSTR lpLine, BOOL bMarkRead) {
  if (!BeginStoreWork()) return 0;
  BOOL bRead = ReadListedMessage(lNumber, lpLine, bMarkRead, 0, &g_PaneMsg, g_szPaneText, sizeof g_szPaneText);
  EndStoreWork();
  return bRead;
}

// The pane could not show the message now (the store busy, a lock held):
// it says so and tries again in a while.
void RetryLater(void) {
  if (!g_bPaneRetry) SetTimer(hWndVeskMail, PANE_RETRY_TIMER_ID, PANE_RETRY_MS, NULL);
  g_bPaneRetry = 1;
}

void StartMarkTimer(void) {
  int iSeconds = ProfileNumber(PROFILE_KEY_MARK_SECONDS, DEFAULT_MARK_SECONDS, 0, MAX_MARK_SECONDS);
  SetTimer(hWndVeskMail, PANE_MARK_TIMER_ID, iSeconds > 0 ? (UINT)iSeconds * 1000 : 1, NULL);
}

// The selected message into the pane. A message that moved (the mailbox
// changed) is found again by a list brought up to date.
void ShowSelected(LONG lNumber, LPCSTR lpLine) {
  g_lPaneNumber = lNumber;
  lstrcpy(g_szPaneLine, lpLine);
  if (StoreWorkUnderWay()) {
    RetryLater();
    return;
  }
  BOOL bRead = ReadIntoPane(lNumber, lpLine, 0);
  if (!bRead && VPFailure == VPFAIL_CHANGED) {
    BrowseMessageList();
    g_lPaneNumber = 0;  // the list's selection, found again, is shown by the next look
    return;
  }
  if (!bRead) {
    char szWhy[sizeof VPErrorText + 64];
    wsprintf(szWhy, "The message cannot be shown now: %s. It is tried again.", VPErrorText[0] ? VPErrorText : "the mailbox is busy");
    ShowNoMessage(szWhy);
    g_lPaneNumber = lNumber;
    lstrcpy(g_szPaneLine, lpLine);
    RetryLater();
    return;
  }
  ShowPaneMessage();
  if (g_PaneMsg.state == STATE_NEW) StartMarkTimer();
}

// The message shown long enough counts as read, as Open marks it; the list
// line follows at once. A store busy with something else: a while later.
void MarkShownRead(void) {
  KillTimer(hWndVeskMail, PANE_MARK_TIMER_ID);
  if (!g_lPaneNumber || g_PaneMsg.state != STATE_NEW) return;
  if (StoreWorkUnderWay()) {
    SetTimer(hWndVeskMail, PANE_MARK_TIMER_ID, PANE_RETRY_MS, NULL);
    return;
  }
  if (ReadIntoPane(g_lPaneNumber, g_szPaneLine, 1)) return;  // the line shows the mark at once
  if (VPFailure == VPFAIL_CHANGED) BrowseMessageList();
  else SetTimer(hWndVeskMail, PANE_MARK_TIMER_ID, PANE_RETRY_MS, NULL);  // a lock in the way: again
}

BOOL SameMessageShown(LONG lNumber, LPCSTR lpLine) {
  return lNumber == g_lPaneNumber && g_szPaneLine[0] &&
         lstrcmp(VPListLineMessagePart(lpLine), VPListLineMessagePart(g_szPaneLine)) == 0;
}

// The Message menu's message: the pane's when it shows the selected one,
// else the selected line read now. 0 (with a beep or a word) when none.
BOOL TakeMessageToActOn(HWND hWnd, LONG *lplNumber) {
  char szLine[LIST_LINE_SIZE];
  LONG lNumber = SelectedMessage(szLine);
  if (!lNumber) {
    MessageBeep(BEEP_PLAIN);
    return 0;
  }
  *lplNumber = lNumber;
  if (g_bPaneShown && SameMessageShown(lNumber, szLine) && !g_bPaneRetry) return 1;
  if (ReadIntoPane(lNumber, szLine, 0)) {
    if (g_bPaneShown) {
      g_lPaneNumber = lNumber;
      lstrcpy(g_szPaneLine, szLine);
      ShowPaneMessage();
    }
    return 1;
  }
  ReportLineFailure(hWnd, "The message cannot be read");
  return 0;
}

void SavePanePlace(void) {
  WriteProfileString(PROFILE_SECTION, PROFILE_KEY_PANE, g_bPaneShown ? "1" : "0");
  WriteProfileString(PROFILE_SECTION, PROFILE_KEY_PANE_BELOW, g_bPaneBelow ? "1" : "0");
  WriteProfileNumber(PROFILE_KEY_PANE_PERCENT, g_iPanePercent);
}

void MarkPaneMenu(void) {
  CheckMenuItem(GetMenu(hWndVeskMail), IDM_PANE, g_bPaneShown ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(GetMenu(hWndVeskMail), IDM_PANE_BELOW, g_bPaneBelow ? MF_CHECKED : MF_UNCHECKED);
}

// The bar was dragged: the pane takes the room from there to the edge.
void FollowSizeBar(void) {
  RECT rect;
  GetClientRect(hWndVeskMail, &rect);
  int iPos = (int)SendMessage(PaneItem(IDC_PANE_BAR), SZB_GETPOS, 0, 0);
  int iFrom = g_bPaneBelow ? FindBarHeight() : 0;
  int iTo = g_bPaneBelow ? rect.bottom - StatusLineHeight() : rect.right;
  if (iTo - iFrom <= PANE_BAR_SIZE) return;
  int iPercent = (int)((long long)(iTo - iPos - PANE_BAR_SIZE) * 100 / (iTo - iFrom));
  if (iPercent < PANE_MIN_PERCENT) iPercent = PANE_MIN_PERCENT;
  if (iPercent > 100 - PANE_MIN_PERCENT) iPercent = 100 - PANE_MIN_PERCENT;
  g_iPanePercent = iPercent;
  RelayOutMainWindow();
}

}  // namespace

void LoadPaneSettings(void) {
  g_bPaneBelow = ProfileNumber(PROFILE_KEY_PANE_BELOW, 0, 0, 1);
  g_iPanePercent = ProfileNumber(PROFILE_KEY_PANE_PERCENT, PANE_DEFAULT_PERCENT, PANE_MIN_PERCENT,
                                 100 - PANE_MIN_PERCENT);
  if (ProfileNumber(PROFILE_KEY_PANE, 0, 0, 1) && !g_bPaneShown) {
    CreatePane();
    g_bPaneShown = 1;
  }
  MarkPaneMenu();
}

void TogglePane(void) {
  if (g_bPaneShown) {
    StopPaneTimers();
    DestroyPane();
    g_bPaneShown = 0;
    g_lPaneNumber = 0;
  } else {
    CreatePane();
    g_bPaneShown = 1;
    g_lPaneNumber = 0;
    g_szPaneLine[0] = 0;
    g_bNothingShown = 0;
  }
  SavePanePlace();
  MarkPaneMenu();
  RelayOutMainWindow();
  PaneFollowSelection();
  if (GetFocus() == NULL || !g_bPaneShown) SetFocus(hWndMsgList);
}

void TogglePaneBelow(void) {
  g_bPaneBelow = !g_bPaneBelow;
  if (g_bPaneShown) {  // the bar turns with it
    DestroyWindow(PaneItem(IDC_PANE_BAR));
    CreateWindow("sizebar", NULL, WS_CHILD | WS_VISIBLE | (g_bPaneBelow ? 0 : SZBS_VERT), 0, 0, 0, 0, hWndVeskMail,
                 (HMENU)IDC_PANE_BAR, hInst, NULL);
    NamePaneBar();
  }
  SavePanePlace();
  MarkPaneMenu();
  RelayOutMainWindow();
}

BOOL PaneShown(void) { return g_bPaneShown; }

void LayOutListAndPane(int x, int y, int cx, int cy) {
  if (!g_bPaneShown) {
    if (hWndMsgList) MoveWindow(hWndMsgList, x, y, cx, cy, TRUE);
    return;
  }
  int iRoom = (g_bPaneBelow ? cy : cx) - PANE_BAR_SIZE;
  int iPane = iRoom > 0 ? iRoom * g_iPanePercent / 100 : 0;
  int iList = iRoom > 0 ? iRoom - iPane : 0;
  if (g_bPaneBelow) {
    MoveWindow(hWndMsgList, x, y, cx, iList, TRUE);
    MoveWindow(PaneItem(IDC_PANE_BAR), x, y + iList, cx, PANE_BAR_SIZE, TRUE);
    LayOutPaneControls(x, y + iList + PANE_BAR_SIZE, cx, iPane);
  } else {
    MoveWindow(hWndMsgList, x, y, iList, cy, TRUE);
    MoveWindow(PaneItem(IDC_PANE_BAR), x + iList, y, PANE_BAR_SIZE, cy, TRUE);
    LayOutPaneControls(x + iList + PANE_BAR_SIZE, y, iPane, cy);
  }
}

void PaneFollowSelection(void) {
  if (!g_bPaneShown) return;
  char szLine[LIST_LINE_SIZE];
  LONG lNumber = SelectedMessage(szLine);
  if (!lNumber) {
    if (!g_bNothingShown) {
      StopPaneTimers();
      ShowNoMessage(NOTHING_SELECTED);
      g_bNothingShown = 1;
    }
    return;
  }
  g_bNothingShown = 0;
  if (SameMessageShown(lNumber, szLine)) return;
  KillTimer(hWndVeskMail, PANE_MARK_TIMER_ID);
  ShowSelected(lNumber, szLine);
}

BOOL OnPaneCommand(HWND hWnd, WPARAM wParam, LPARAM lParam) {
  UINT idCommand;
  switch (wParam) {
    case IDC_PANE_BAR:
      if (HIWORD(lParam) == SZBN_MOVED) FollowSizeBar();
      return 1;
    case IDC_PANE_REPLY: case IDM_REPLY: idCommand = IDC_READ_REPLY; break;
    case IDC_PANE_FORWARD: case IDM_FORWARD: idCommand = IDC_READ_FORWARD; break;
    case IDC_PANE_SAVE: case IDM_SAVE_AS: idCommand = IDC_READ_SAVE; break;
    case IDC_PANE_DELETE: case IDM_DELETE: idCommand = IDC_READ_DELETE; break;
    case IDM_PRINT: idCommand = IDC_READ_PRINT; break;
    default: return 0;
  }
  LONG lNumber;
  if (TakeMessageToActOn(hWnd, &lNumber)) ActOnMessage(hWnd, idCommand, lNumber, &g_PaneMsg, g_szPaneText);
  return 1;
}

BOOL OnPaneTimer(WPARAM wParam) {
  switch (wParam) {
    case PANE_MARK_TIMER_ID:
      MarkShownRead();
      return 1;
    case PANE_RETRY_TIMER_ID:
      KillTimer(hWndVeskMail, PANE_RETRY_TIMER_ID);
      g_bPaneRetry = 0;
      if (g_bPaneShown) {
        g_szPaneLine[0] = 0;  // whatever it shows now, the selected message is read again
        PaneFollowSelection();
      }
      return 1;
  }
  return 0;
}

void ForgetPane(void) {
  if (g_bPaneShown) SavePanePlace();
  g_bNothingShown = 0;
  StopPaneTimers();
  g_bPaneShown = 0;
  g_lPaneNumber = 0;
  g_szPaneLine[0] = 0;
}
