// The program's start-up, the main window's procedure and its caption.
#include "app/veskmail.h"

HINSTANCE hInst = nullptr;
HWND hWndVeskMail = nullptr;
HWND hWndMsgList = nullptr;
SHORT RefreshCount = 0;
SHORT IsVeskMailIconic = 0;
char MainTitle[MAIN_TITLE_LEN + 1];

namespace {

const char CAPTION_PREFIX[] = "Vesk Mail -- User: ";
static_assert(sizeof CAPTION_PREFIX - 1 == MAIN_TITLE_LEN, "the caption prefix has MAIN_TITLE_LEN characters");
const char CAPTION_NOT_SET_UP[] = "Execute SetUp Menu Item before using";
const char SETUP_FIRST[] = "Execute SetUp Menu Item First";
const UINT BEEP_PLAIN = (UINT)-1;

void ShowError(HWND hOwner, LPCSTR lpText) { MessageBox(hOwner, lpText, NULL, MB_OK | MB_ICONSTOP); }

// The caption prefix is kept complemented; SetMainWindowTitle turns it back.
void StoreCaptionPrefix(void) {
  for (int i = 0; i < MAIN_TITLE_LEN; i++) MainTitle[i] = (char)~CAPTION_PREFIX[i];
  MainTitle[MAIN_TITLE_LEN] = 0;
}

void OnMainWindowSize(WPARAM wParam, LPARAM lParam) {
  if (wParam == SIZE_MINIMIZED) {
    IsVeskMailIconic = 1;
    return;
  }
  IsVeskMailIconic = 0;
  if (hWndMsgList) MoveWindow(hWndMsgList, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
}

void OnRefreshTick(void) {
  if (IsVeskMailIconic) return;
  if (++RefreshCount >= REFRESH_TICKS) {
    RefreshCount = 0;
    BrowseMessageList();
  }
}

// A double-click on a line: message lines open in the Read dialog, the end
// line beeps. A fetch that fails does not open the dialog on whatever the
// buffer held before; the list is brought up to date instead and the reason
// shown.
void OpenSelectedMessage(HWND hWnd) {
  if (!SetupIsFine) {
    ShowError(hWnd, SETUP_FIRST);
    return;
  }
  LRESULT lSelected = SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0);
  LRESULT lCount = SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
  if (lSelected == LB_ERR) return;  // the list was rebuilt since the click
  if (lSelected + 1 >= lCount) {
    MessageBeep(BEEP_PLAIN);
    return;
  }
  CurrentMessage = (LONG)(lSelected + 1);
  if (ReadMessage(CurrentMessage)) {
    DialogBox(hInst, "READMAIL", hWnd, ReadDlgProc);
    return;
  }
  char szReason[sizeof VPErrorText + 40];
  wsprintf(szReason, "The message cannot be opened: %s.", VPErrorText);
  BOOL bWhy = VPErrorText[0] != 0;
  BrowseMessageList();
  if (bWhy) ShowError(hWnd, szReason);
}

void OnCommand(HWND hWnd, WPARAM wParam, LPARAM lParam) {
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
  hWndVeskMail = CreateWindow(MAIN_CLASS_NAME, "VeskMail", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, NULL, 0, hInstance, NULL);
  if (!hWndVeskMail) return 0;
  ShowWindow(hWndVeskMail, nCmdShow);
  UpdateWindow(hWndVeskMail);
  GetClientRect(hWndVeskMail, &rect);
  hWndMsgList = CreateWindow("listbox", NULL, WS_CHILD | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS, 0, 0, rect.right,
                             rect.bottom, hWndVeskMail, (HMENU)IDC_MSGLIST, hInstance, NULL);
  ShowWindow(hWndMsgList, SW_SHOW);
  VPLoadUser();
  StoreCaptionPrefix();
  SetMainWindowTitle();
  hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  BrowseMessageList();
  SetTimer(hWndVeskMail, REFRESH_TIMER_ID, REFRESH_TIMER_MS, NULL);
  return 1;
}

void CleanUp(void) {
  if (hMasterText) GlobalFree(hMasterText);
  hMasterText = 0;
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
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      OnMainWindowSize(wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      if (wParam) BrowseMessageList();
      return 0;
    case WM_TIMER:
      OnRefreshTick();
      return 0;
    case WM_RESTORE_INSTANCE:
      ShowWindow(hWnd, SW_RESTORE);
      return 0;
    case WM_COMMAND:
      OnCommand(hWnd, wParam, lParam);
      return DefWindowProc(hWnd, message, wParam, lParam);
    default:
      return DefWindowProc(hWnd, message, wParam, lParam);
  }
}
