// The procedure of the pages that only show text: About, Disclaimer and the
// two Information pages.
#include "app/veskmail.h"

BOOL About(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (wParam != IDOK && wParam != IDCANCEL) return FALSE;
      EndDialog(hDlg, (int)wParam);
      return TRUE;
  }
  return FALSE;
}
