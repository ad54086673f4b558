// Where windows open: the main window's place and size and the resizable
// dialogs' sizes, kept in the profile when they close and given back, on a
// screen of the desktop as it is now, when they open again.
#include <cstdio>

#include "app/veskmail.h"

namespace {

#define PLACE_TEXT_SIZE 64  // four numbers and their blanks, with room to spare

// A size of 0 or less, or one past any screen, is no size a window was left at.
const int MAX_KEPT_EXTENT = 100000;

BOOL IsKeptSize(int cx, int cy) { return cx > 0 && cy > 0 && cx <= MAX_KEPT_EXTENT && cy <= MAX_KEPT_EXTENT; }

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
  char szText[PLACE_TEXT_SIZE];
  int x, y, cx, cy;
  GetProfileString(PROFILE_SECTION, lpKey, "", szText, sizeof szText);
  if (sscanf(szText, "%d %d %d %d", &x, &y, &cx, &cy) != 4 || !IsKeptSize(cx, cy)) return 0;
  if (x < -MAX_KEPT_EXTENT || x > MAX_KEPT_EXTENT || y < -MAX_KEPT_EXTENT || y > MAX_KEPT_EXTENT) return 0;
  *lpRect = RECT{x, y, x + cx, y + cy};
  FitOnScreen(lpRect);
  return 1;
}

void SaveWindowPlace(HWND hWnd, LPCSTR lpKey) {
  RECT rect;
  if (IsIconic(hWnd) || !GetWindowRect(hWnd, &rect)) return;  // a minimised window's place is the desktop's
  char szText[PLACE_TEXT_SIZE];
  wsprintf(szText, "%d %d %d %d", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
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
