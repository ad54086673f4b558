// Stand-ins for the dialog procedures of the next step: each closes its
// placeholder dialog on OK or Cancel.
#include "app/veskmail.h"

namespace {

BOOL PlaceholderDlgProc(HWND hDlg, UINT message, WPARAM wParam) {
  // TRUE at WM_INITDIALOG leaves the initial focus to the dialog manager.
  if (message == WM_INITDIALOG) return TRUE;
  // wParam is compared whole because the notification code travels in the high word of lParam.
  if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    // The button's id becomes the dialog's result, so the opener can tell IDOK (1) from IDCANCEL
    // (2).
    EndDialog(hDlg, (int)wParam);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// lParam stays unnamed in these wrappers because the shared procedure decides on message and
// wParam alone.
BOOL About(HWND hDlg, UINT message, WPARAM wParam, LPARAM) { return PlaceholderDlgProc(hDlg, message, wParam); }
BOOL SetUpDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) { return PlaceholderDlgProc(hDlg, message, wParam); }
BOOL SendDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) { return PlaceholderDlgProc(hDlg, message, wParam); }
BOOL ReadDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) { return PlaceholderDlgProc(hDlg, message, wParam); }
BOOL ForwardDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) { return PlaceholderDlgProc(hDlg, message, wParam); }
BOOL SaveAsDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) { return PlaceholderDlgProc(hDlg, message, wParam); }
