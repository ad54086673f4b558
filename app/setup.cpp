// The Setup dialog: the user name and the mail directory, checked and
// stored in the profile.
#include "app/dlgcommon.h"

namespace {

#define SETUP_NOT_SET "Not Set"                    // shown for a key the profile lacks

const char BAD_USER_NAME[] = "Bad user name.";
const char BAD_DIRECTORY[] = "Bad mail directory path.";

void LoadSetupFields(HWND hDlg) {
  char szValue[FIELD_BUFFER_SIZE];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_USER, SETUP_NOT_SET, szValue, sizeof szValue);
  SetDlgItemText(hDlg, IDC_SETUP_USER, szValue);
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, SETUP_NOT_SET, szValue, sizeof szValue);
  SetDlgItemText(hDlg, IDC_SETUP_DIR, szValue);
  LimitField(hDlg, IDC_SETUP_USER, USER_NAME_MAX);
  LimitField(hDlg, IDC_SETUP_DIR, FIELD_TEXT_MAX);
}

// Stores a setting; when the profile cannot be written, says so in a box
// owned by the dialog. Returns 1 when stored.
BOOL StoreSetting(HWND hDlg, LPCSTR lpKey, LPCSTR lpValue) {
  if (WriteProfileString(PROFILE_SECTION, lpKey, lpValue)) return 1;
  char szText[OFS_MAXPATHNAME + 128];
  wsprintf(szText, "Unable to write the profile %s: %s", ProfilePath(), FileErrorText(FileLastError()));
  ShowDialogError(hDlg, szText);
  return 0;
}

// OK: a good user name is stored at once, even when the directory then
// fails its probe; the station counts as set up only when both are good.
// Returns 1 when the dialog may close.
BOOL ApplySetup(HWND hDlg) {
  char szName[FIELD_BUFFER_SIZE], szDir[FIELD_BUFFER_SIZE];
  GetDlgItemText(hDlg, IDC_SETUP_USER, szName, sizeof szName);
  VPLower(szName);
  if (!VPIsValidUserName(szName)) {
    ShowDialogError(hDlg, BAD_USER_NAME);
    return 0;
  }
  if (!StoreSetting(hDlg, PROFILE_KEY_USER, szName)) return 0;
  lstrcpy(WhoIAm, szName);
  GetDlgItemText(hDlg, IDC_SETUP_DIR, szDir, sizeof szDir);
  if (!VPProbeMailDirectory(szDir)) {
    ShowDialogError(hDlg, BAD_DIRECTORY);
    return 0;
  }
  SHARECHECK check;
  if (!VPCheckShare(szDir, szName, &check) && !check.iError) {
    ShowDialogError(hDlg, "Bad mail directory path. Its file system does not keep an exclusive create exclusive, so "
                          "the locks cannot keep stations apart.");
    return 0;
  }
  if (!StoreSetting(hDlg, PROFILE_KEY_DIR, szDir)) return 0;
  SetupIsFine = 1;
  SetMainWindowTitle();
  BrowseMessageList();
  return 1;
}

}  // namespace

BOOL SetUpDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      LoadSetupFields(hDlg);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
          if (ApplySetup(hDlg)) EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
