// The program's start-up, the main window's procedure and its caption.
#include "app/dlgcommon.h"

HINSTANCE hInst = nullptr;
HWND hWndVeskMail = nullptr;
HWND hWndMsgList = nullptr;
HWND hWndStatus = nullptr;
SHORT RefreshCount = 0;
SHORT IsVeskMailIconic = 0;
char MainTitle[MAIN_TITLE_LEN + 1];

namespace {

const char CAPTION_PREFIX[] = "Vesk Mail -- User: ";
static_assert(sizeof CAPTION_PREFIX - 1 == MAIN_TITLE_LEN, "the caption prefix has MAIN_TITLE_LEN characters");
const char CAPTION_NOT_SET_UP[] = "Execute SetUp Menu Item before using";
const char SETUP_FIRST[] = "Execute SetUp Menu Item First";
const int STATUS_PADDING = 4;  // pixels above and below the status text
const int COLUMN_GAP_TEXT_LEN = 2;  // the blanks a list line puts before each tab
// The widest texts of the list's first two columns: a 6-digit number and an
// 8-letter name, then a time and a date in the widest digits and letters.
const char WIDEST_FIRST_COLUMN[] = "R  888888.  WWWWWWWW  ";
const char WIDEST_SECOND_COLUMN[] = "88:88:88  Wed MMM 88, 8888 ";
#define WVK_HANDLED (-2)   // WM_VKEYTOITEM: the key was handled here
#define WVK_DEFAULT (-1)   // WM_VKEYTOITEM: the list handles the key

}  // namespace

int StatusLineHeight(void) { return hWndStatus ? HIWORD(GetWindowTextExtent(hWndStatus, "Ag")) + 2 * STATUS_PADDING : 0; }

namespace {

void ShowError(HWND hOwner, LPCSTR lpText) { MessageBox(hOwner, lpText, NULL, MB_OK | MB_ICONSTOP); }

// The caption prefix is kept complemented; SetMainWindowTitle turns it back.
void StoreCaptionPrefix(void) {
  for (int i = 0; i < MAIN_TITLE_LEN; i++) MainTitle[i] = (char)~CAPTION_PREFIX[i];
  MainTitle[MAIN_TITLE_LEN] = 0;
}

// The find bar (when shown) across the top, the list under it over the
// client area, the status line at the bottom.
void LayOutMainWindow(int cx, int cy) {
  int cyStatus = StatusLineHeight();
  if (cyStatus > cy) cyStatus = cy;
  int cyFind = FindBarHeight();
  if (cyFind > cy - cyStatus) cyFind = cy - cyStatus;
  LayOutFindBar(cx);
  LayOutListAndPane(0, cyFind, cx, cy - cyStatus - cyFind);
  if (hWndStatus) MoveWindow(hWndStatus, STATUS_PADDING, cy - cyStatus + STATUS_PADDING, cx - 2 * STATUS_PADDING,
                             cyStatus - 2 * STATUS_PADDING, TRUE);
}

void OnMainWindowSize(WPARAM wParam, LPARAM lParam) {
  if (wParam == SIZE_MINIMIZED) {
    IsVeskMailIconic = 1;
    return;
  }
  IsVeskMailIconic = 0;
  LayOutMainWindow(LOWORD(lParam), HIWORD(lParam));
}

// The list's columns start where the widest number and name, and the widest
// time and date, end in the list's own font: they line up at any font size.
void SetListColumns(void) {
  int iGap = LOWORD(GetWindowTextExtent(hWndMsgList, "  ")) / COLUMN_GAP_TEXT_LEN;
  int stops[2];
  stops[0] = LOWORD(GetWindowTextExtent(hWndMsgList, WIDEST_FIRST_COLUMN)) + iGap;
  stops[1] = stops[0] + LOWORD(GetWindowTextExtent(hWndMsgList, WIDEST_SECOND_COLUMN)) + iGap;
  SendMessage(hWndMsgList, LB_SETTABPOSITIONS, 2, (LPARAM)stops);
}

void OnRefreshTick(void) {
  if (IsVeskMailIconic) return;
  if (++RefreshCount >= REFRESH_TICKS) {
    RefreshCount = 0;
    RelistWholeMailbox();  // what reading the changes alone cannot see shows now
  }
}

// The message line selected, or 0 (nothing selected, or the end line, which
// beeps). lpLine (LIST_LINE_SIZE bytes) gets its text, *lplNumber its number.
BOOL TakeSelectedLine(HWND hWnd, LPSTR lpLine, LONG *lplNumber) {
  if (!SetupIsFine) {
    ShowError(hWnd, SETUP_FIRST);
    return 0;
  }
  LRESULT lSelected = SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0);
  LRESULT lCount = SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
  if (lSelected == LB_ERR) return 0;  // the list was rebuilt since the click
  if (lSelected + 1 >= lCount) {
    MessageBeep(BEEP_PLAIN);
    return 0;
  }
  lpLine[0] = 0;
  if (SendMessage(hWndMsgList, LB_GETTEXTLEN, lSelected, 0) < LIST_LINE_SIZE)
    SendMessage(hWndMsgList, LB_GETTEXT, lSelected, (LPARAM)lpLine);
  *lplNumber = (LONG)(lSelected + 1);
  return 1;
}

}  // namespace

void ReportLineFailure(HWND hWnd, LPCSTR lpWhat) {
  if (VPFailure == VPFAIL_CHANGED) {
    ReportMailboxChanged(hWnd);
    return;
  }
  char szReason[sizeof VPErrorText + 40];
  wsprintf(szReason, "%s: %s.", lpWhat, VPErrorText);
  BOOL bWhy = VPErrorText[0] != 0 && !UserStoppedIt();
  BrowseMessageList();
  if (bWhy) ShowError(hWnd, szReason);
}

namespace {

// A double-click or Enter on a line: message lines open in the Read dialog,
// the end line beeps. The message opened is the one the line shows: when
// the mailbox changed since the list was made, nothing is opened or marked
// read, and the list is brought up to date.
void OpenSelectedMessage(HWND hWnd) {
  char szLine[LIST_LINE_SIZE];
  LONG lNumber;
  if (!TakeSelectedLine(hWnd, szLine, &lNumber)) return;
  MSGEXPECT expect = {NULL, szLine};
  CurrentMessage = lNumber;
  if (!BeginStoreWork()) return;
  // The record is read where the list found it; a mailbox replaced since
  // (another station's delete) is walked to the message, which may still
  // stand at its number.
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  BOOL bRead = lpText && ReadListedMessage(lNumber, szLine, 1, 1, &MasterMailMsg, lpText, TEXT_BUFFER_SIZE);
  if (lpText) GlobalUnlock(hMasterText);
  if (!bRead && (!lpText || VPFailure == VPFAIL_CHANGED)) bRead = VPReadChecked(CurrentMessage, &expect);
  EndStoreWork();
  if (bRead) {
    DialogBox(hInst, "READMAIL", hWnd, ReadDlgProc);
    return;
  }
  ReportLineFailure(hWnd, "The message cannot be opened");
}

// The Delete key on a line: the message the line shows (checked under the
// delete's lock, as opening is) moves to the trash, which Ctrl+Z undoes: no
// question first. Without a trash copy it is deleted only if the user says so.
void DeleteSelectedMessage(HWND hWnd) {
  char szLine[LIST_LINE_SIZE];
  LONG lNumber;
  if (!TakeSelectedLine(hWnd, szLine, &lNumber)) return;
  LPCSTR lpSender, lpTitle;
  int cbSender, cbTitle;
  char szTitle[TITLE_MAX + 1] = "";
  if (VPListLineFields(szLine, lstrlen(szLine), &lpSender, &cbSender, &lpTitle, &cbTitle))
    lstrcpyn(szTitle, lpTitle, cbTitle + 1 < (int)sizeof szTitle ? cbTitle + 1 : (int)sizeof szTitle);
  MSGEXPECT expect = {NULL, szLine};
  if (!BeginStoreWork()) return;
  BOOL bDeleted = DeleteKeepingCopy(hWnd, lNumber, &expect, szTitle);
  EndStoreWork();
  if (bDeleted) {
    BrowseMessageList();
    TellMovedToTrash(lNumber);
    TellStoreWarning(hWnd);
    return;
  }
  ReportLineFailure(hWnd, "The message cannot be deleted");
}

// Keys on the list: Delete deletes the selected message; Escape closes the
// find bar (every message shows again); Enter is the list's own (it opens
// the line as a double-click does).
LRESULT OnListKey(HWND hWnd, WPARAM wParam) {
  if (LOWORD(wParam) == VK_ESCAPE && hWndFindField) {
    CloseFindBar();
    return WVK_HANDLED;
  }
  if (LOWORD(wParam) != VK_DELETE) return WVK_DEFAULT;
  if (StoreWorkUnderWay())
    RefuseWhileBusy();
  else
    DeleteSelectedMessage(hWnd);
  return WVK_HANDLED;
}

// While a store operation runs, a refresh waits for its end and every other
// command (a menu item, a double-click on a line) is refused; a change of
// the selection is no command.
BOOL TakesCommandNow(WPARAM wParam, LPARAM lParam) {
  if (!StoreWorkUnderWay()) return 1;
  if (wParam == IDM_REFRESH)
    QueueRefresh();
  else if (wParam != IDC_MSGLIST || HIWORD(lParam) == LBN_DBLCLK)
    RefuseWhileBusy();
  return 0;
}

// The find bar and the view need no store operation: they take their
// commands while one runs (typing goes on; a search of the texts waits for
// the next list).
BOOL OnViewCommand(WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case IDM_FIND:
      ShowFindBar();
      return 1;
    case IDM_NEXT_NEW:
      SelectNextNew();
      return 1;
    case IDM_NEWEST_FIRST:
      ToggleNewestFirst();
      return 1;
    case IDM_PANE:
      TogglePane();
      return 1;
    case IDM_PANE_BELOW:
      TogglePaneBelow();
      return 1;
    case IDC_PANE_BAR:
      return OnPaneCommand(hWndVeskMail, wParam, lParam);

    default:
      return OnFindCommand(wParam, lParam);
  }
}

void OnCommand(HWND hWnd, WPARAM wParam, LPARAM lParam) {
  if (OnViewCommand(wParam, lParam) || !TakesCommandNow(wParam, lParam)) return;
  switch (wParam) {
    case IDM_ABOUT:
      DialogBox(hInst, "AboutBox", hWnd, About);
      break;
    case IDM_SEND:
      if (SetupIsFine)
        DialogBox(hInst, "SENDMAIL", hWnd, SendDlgProc);
      else
        ShowError(hWnd, SETUP_FIRST);
      break;
    case IDC_MSGLIST:
      if (HIWORD(lParam) == LBN_DBLCLK) OpenSelectedMessage(hWnd);
      break;
    case IDM_SETUP:
      DialogBox(hInst, "SETUP", hWnd, SetUpDlgProc);
      break;
    case IDM_DISCLAIMER:
      DialogBox(hInst, "DISCLAIMER", hWnd, About);
      break;
    case IDM_INFO:
      DialogBox(hInst, "INFO1", hWnd, About);
      DialogBox(hInst, "INFO2", hWnd, About);
      break;
    case IDM_REFRESH:
      BrowseMessageList();
      break;
    default:
      OnPaneCommand(hWnd, wParam, lParam);
      break;
    case IDM_UNDO_DELETE:
      UndoDelete(hWnd);
      break;
    case IDM_TRASH:
    case IDM_SENT:
      if (SetupIsFine) ShowOwnFile(hWnd, wParam == IDM_TRASH);
      else ShowError(hWnd, SETUP_FIRST);
      break;
    case IDM_EXPORT:
      if (SetupIsFine) ExportMailbox(hWnd);
      else ShowError(hWnd, SETUP_FIRST);
      break;
    case IDM_OFFER_DRAFT:
      if (SetupIsFine) OfferDraft(hWnd);
      break;
    case IDM_EXIT:
      SendMessage(hWnd, WM_CLOSE, 0, 0);
      break;
  }
}

}  // namespace

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
  MSG msg;
  (void)lpCmdLine;
  if (hPrevInstance) {
    hWndVeskMail = GetPrevInstanceWindow(hPrevInstance);
    if (hWndVeskMail) {
      SendMessage(hWndVeskMail, WM_RESTORE_INSTANCE, 0, 0);
      SetActiveWindow(hWndVeskMail);
    }
    return 0;
  }
  // Ctrl+C, kill and a logout end the program as its close box does.
  InstallStopSignals();
  WatchStopSignals();
  if (!InitApplication(hInstance)) return 0;
  if (!InitInstance(hInstance, nCmdShow)) return 0;
  while (GetMessage(&msg, NULL, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  CleanUp();
  return (int)msg.wParam;
}

BOOL InitApplication(HINSTANCE hInstance) {
  WNDCLASS wc;
  wc.style = 0;
  wc.lpfnWndProc = MainWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIcon(hInstance, "veskmail");
  wc.hCursor = LoadCursor(NULL, IDC_ARROW);
  wc.hbrBackground = GetStockObject(WHITE_BRUSH);
  wc.lpszMenuName = "VeskMailMenu";
  wc.lpszClassName = MAIN_CLASS_NAME;
  return RegisterClass(&wc) != 0;
}

BOOL InitInstance(HINSTANCE hInstance, int nCmdShow) {
  RECT rect;
  hInst = hInstance;
  // Where the window was closed last, on a screen there is now.
  RECT place = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  BOOL bKept = LoadWindowPlace(PROFILE_KEY_WINDOW, &place);
  hWndVeskMail = CreateWindow(MAIN_CLASS_NAME, "VeskMail", WS_OVERLAPPEDWINDOW, place.left, place.top,
                              bKept ? place.right - place.left : CW_USEDEFAULT,
                              bKept ? place.bottom - place.top : CW_USEDEFAULT, NULL, 0, hInstance, NULL);
  if (!hWndVeskMail) return 0;
  ShowWindow(hWndVeskMail, nCmdShow);
  UpdateWindow(hWndVeskMail);
  GetClientRect(hWndVeskMail, &rect);
  hWndMsgList = CreateWindow("listbox", NULL, WS_CHILD | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | LBS_WANTKEYBOARDINPUT,
                             0, 0, rect.right, rect.bottom, hWndVeskMail, (HMENU)IDC_MSGLIST, hInstance, NULL);
  hWndStatus = CreateWindow("static", "", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, rect.right, 0, hWndVeskMail,
                            (HMENU)IDC_STATUS, hInstance, NULL);
  // A screen reader reads each line as a sentence, and what the status line says of the list.
  SetAccessibleName(hWndMsgList, MESSAGE_LIST_NAME);
  SendMessage(hWndMsgList, LB_SETACCESSIBLETEXTPROC, 0, (LPARAM)VPListLineSentence);
  SetStatusLine(hWndStatus, hWndMsgList);
  LoadViewSettings();
  LoadPaneSettings();
  LayOutMainWindow(rect.right, rect.bottom);
  SetListColumns();
  ShowWindow(hWndMsgList, SW_SHOW);
  ShowWindow(hWndStatus, SW_SHOW);
  VPLoadUser();
  StoreCaptionPrefix();
  SetMainWindowTitle();
  hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  ApplyListView(0);
  if (SetupIsFine) ExpireTrash();
  BrowseMessageList();
  SelectStartLine();  // the keys work on the list at once
  PaneFollowSelection();
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_OFFER_DRAFT, 0);  // once the window runs
  SetTimer(hWndVeskMail, REFRESH_TIMER_ID, REFRESH_TIMER_MS, NULL);
  SetTimer(hWndVeskMail, NEWMAIL_TIMER_ID, NEWMAIL_CHECK_MS, NULL);
  return 1;
}

void CleanUp(void) {
  if (hMasterText) GlobalFree(hMasterText);
  hMasterText = 0;
}

void RelayOutMainWindow(void) {
  RECT rect;
  GetClientRect(hWndVeskMail, &rect);
  LayOutMainWindow(rect.right, rect.bottom);
}

void SetMainWindowTitle(void) {
  char szCaption[MAIN_TITLE_LEN + sizeof WhoIAm];
  if (!SetupIsFine) {
    SetWindowText(hWndVeskMail, CAPTION_NOT_SET_UP);
    return;
  }
  for (int i = 0; i < MAIN_TITLE_LEN; i++) szCaption[i] = (char)~MainTitle[i];
  szCaption[MAIN_TITLE_LEN] = 0;
  lstrcat(szCaption, WhoIAm);
  SetWindowText(hWndVeskMail, szCaption);
}

LRESULT MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      SaveWindowPlace(hWnd, PROFILE_KEY_WINDOW);
      ForgetFindBar();
      ForgetPane();
      ForgetList();
      ForgetStatusNote();
      ForgetUndo();
      PostQuitMessage(StopExitStatus());  // 0, or 128 + the stop signal that ends the program
      return 0;
    case WM_CLOSE:
      if (StoreWorkUnderWay()) {  // the window goes once the operation is over
        QueueClose();
        return 0;
      }
      return DefWindowProc(hWnd, message, wParam, lParam);
    case WM_SIZE:
      OnMainWindowSize(wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      if (wParam) BrowseMessageList();
      PaneFollowSelection();
      return 0;
    case WM_TIMER:
      if (wParam == NEWMAIL_TIMER_ID)
        CheckForNewMail();
      else if (wParam == FIND_TIMER_ID)
        OnFindTimer();
      else if (!OnPaneTimer(wParam))
        OnRefreshTick();
      PaneFollowSelection();
      return 0;
    case WM_VKEYTOITEM: {
      LRESULT lAnswer = OnListKey(hWnd, wParam);
      PaneFollowSelection();
      return lAnswer;
    }
    case WM_RESTORE_INSTANCE:
      ShowWindow(hWnd, SW_RESTORE);
      return 0;
    case WM_COMMAND:
      OnCommand(hWnd, wParam, lParam);
      PaneFollowSelection();  // a selection changed, a list made anew, a view that hides the line shown
      return DefWindowProc(hWnd, message, wParam, lParam);
    default:
      return DefWindowProc(hWnd, message, wParam, lParam);
  }
}
