// Where windows open: the main window's place and size and the resizable
// dialogs' sizes, kept in the profile when they close and given back, on a
// screen of the desktop as it is now, when they open again. Where the
// compositor places the windows (Wayland) only the sizes are kept and used,
// and a place kept on another desktop stays for it.
#include <cstdio>

#include "app/veskmail.h"

namespace {

#define PLACE_TEXT_SIZE 64  // four numbers and their blanks, with room to spare

// A size of 0 or less, or one past any screen, is no size a window was left at.
const int MAX_KEPT_EXTENT = 100000;

BOOL IsKeptSize(int cx, int cy) { return cx > 0 && cy > 0 && cx <= MAX_KEPT_EXTENT && cy <= MAX_KEPT_EXTENT; }

BOOL IsKeptCorner(int x, int y) {
  return x >= -MAX_KEPT_EXTENT && x <= MAX_KEPT_EXTENT && y >= -MAX_KEPT_EXTENT && y <= MAX_KEPT_EXTENT;
}

// What lpKey keeps: "x y width height", or "width height" where a window
// was closed on a desktop that tells no place and none was kept before.
// Returns 1 with *lpbPlace 1 when the text holds a place, 0 when it holds no
// size.
BOOL ReadKeptPlace(LPCSTR lpKey, RECT *lpRect, BOOL *lpbPlace) {
  char szText[PLACE_TEXT_SIZE];
  int x, y, cx, cy;
  GetProfileString(PROFILE_SECTION, lpKey, "", szText, sizeof szText);
  int nRead = sscanf(szText, "%d %d %d %d", &x, &y, &cx, &cy);
  if (nRead == 2) {  // the two numbers read are the size
    cx = x;
    cy = y;
    x = y = CW_USEDEFAULT;
  } else if (nRead != 4 || !IsKeptCorner(x, y)) {
    return 0;
  }
  if (!IsKeptSize(cx, cy)) return 0;
  *lpbPlace = nRead == 4;
  *lpRect = RECT{x, y, x + cx, y + cy};
  return 1;
}

// Cuts the size of *lpRect to the work area of the primary screen, its
// corner left as it is.
void FitSizeOnScreen(RECT *lpRect) {
  RECT area;
  if (!GetScreenWorkArea(NULL, &area)) return;
  if (lpRect->right - lpRect->left > area.right - area.left) lpRect->right = lpRect->left + area.right - area.left;
  if (lpRect->bottom - lpRect->top > area.bottom - area.top) lpRect->bottom = lpRect->top + area.bottom - area.top;
}

// Stores lpText under lpKey unless the profile holds it already: a window
// closed as it opened writes nothing.
void KeepText(LPCSTR lpKey, LPCSTR lpText) {
  char szKept[PLACE_TEXT_SIZE];
  GetProfileString(PROFILE_SECTION, lpKey, "", szKept, sizeof szKept);
  if (lstrcmp(szKept, lpText) != 0) WriteProfileString(PROFILE_SECTION, lpKey, lpText);
}

}  // namespace

void FitOnScreen(RECT *lpRect) {
  RECT area;
  if (!GetScreenWorkArea(lpRect, &area)) return;
  int cx = lpRect->right - lpRect->left, cy = lpRect->bottom - lpRect->top;
  if (cx > area.right - area.left) cx = area.right - area.left;
  if (cy > area.bottom - area.top) cy = area.bottom - area.top;
  int x = lpRect->left, y = lpRect->top;
  if (x + cx > area.right) x = area.right - cx;
  if (y + cy > area.bottom) y = area.bottom - cy;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  *lpRect = RECT{x, y, x + cx, y + cy};
}

BOOL LoadWindowPlace(LPCSTR lpKey, RECT *lpRect) {
  RECT kept;
  BOOL bPlace;
  if (!ReadKeptPlace(lpKey, &kept, &bPlace)) return 0;
  if (!bPlace || !CanPlaceWindows()) {
    kept = RECT{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + (kept.right - kept.left),
                CW_USEDEFAULT + (kept.bottom - kept.top)};
    FitSizeOnScreen(&kept);
  } else {
    FitOnScreen(&kept);
  }
  *lpRect = kept;
  return 1;
}

void SaveWindowPlace(HWND hWnd, LPCSTR lpKey) {
  RECT rect, kept;
  BOOL bPlace = 0;
  if (IsIconic(hWnd) || !GetWindowRect(hWnd, &rect)) return;  // a minimised window's place is the desktop's
  char szText[PLACE_TEXT_SIZE];
  int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
  if (CanPlaceWindows())
    wsprintf(szText, "%d %d %d %d", rect.left, rect.top, cx, cy);
  else if (ReadKeptPlace(lpKey, &kept, &bPlace) && bPlace)
    wsprintf(szText, "%d %d %d %d", kept.left, kept.top, cx, cy);
  else
    wsprintf(szText, "%d %d", cx, cy);
  KeepText(lpKey, szText);
}

void RestoreDialogSize(HWND hDlg, LPCSTR lpKey) {
  char szText[PLACE_TEXT_SIZE];
  int cx, cy;
  RECT rect;
  GetProfileString(PROFILE_SECTION, lpKey, "", szText, sizeof szText);
  if (sscanf(szText, "%d %d", &cx, &cy) != 2 || !IsKeptSize(cx, cy) || !GetWindowRect(hDlg, &rect)) return;
  rect.right = rect.left + cx;
  rect.bottom = rect.top + cy;
  FitOnScreen(&rect);
  MoveWindow(hDlg, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  // A dialog that is not shown yet hears of no resize: its procedure is told,
  // as after the user's, so its controls follow.
  RECT client;
  GetClientRect(hDlg, &client);
  SendMessage(hDlg, WM_SIZE, SIZE_RESTORED, MAKELONG(client.right, client.bottom));
}

void SaveDialogSize(HWND hDlg, LPCSTR lpKey) {
  RECT rect;
  if (!GetWindowRect(hDlg, &rect)) return;
  char szText[PLACE_TEXT_SIZE];
  wsprintf(szText, "%d %d", rect.right - rect.left, rect.bottom - rect.top);
  KeepText(lpKey, szText);
}
