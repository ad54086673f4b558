// The Setup dialog: the user name and the mail directory, checked and
// stored in the profile.
#include "app/dlgcommon.h"

namespace {

#define SETUP_NOT_SET "Not Set"                    // shown for a key the profile lacks

const char BAD_USER_NAME[] = "Bad user name.";

void LoadSetupFields(HWND hDlg) {
  char szValue[FIELD_BUFFER_SIZE];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_USER, SETUP_NOT_SET, szValue, sizeof szValue);
  SetDlgItemText(hDlg, IDC_SETUP_USER, szValue);
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, SETUP_NOT_SET, szValue, sizeof szValue);
  SetDlgItemText(hDlg, IDC_SETUP_DIR, szValue);
  LimitField(hDlg, IDC_SETUP_USER, USER_NAME_MAX);
  LimitField(hDlg, IDC_SETUP_DIR, FIELD_TEXT_MAX);
}

// Each field is labelled by the line above it, which ends in no ':' (the
// template's own rule passes it over).
void LabelSetupFields(HWND hDlg) {
  const int Fields[] = {IDC_SETUP_USER, IDC_SETUP_DIR};
  for (int id : Fields) {
    HWND hField = GetDlgItem(hDlg, id);
    SetControlLabel(GetWindow(hField, GW_HWNDPREV), hField);
  }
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

// OK: the name and the directory are stored only when both are good, so a
// Setup that fails leaves the station as it was. Returns 1 when the dialog
// may close.
BOOL ApplySetup(HWND hDlg) {
  char szName[FIELD_BUFFER_SIZE], szDir[FIELD_BUFFER_SIZE], szAbsolute[OFS_MAXPATHNAME], szWhy[256];
  GetDlgItemText(hDlg, IDC_SETUP_USER, szName, sizeof szName);
  VPLower(szName);
  if (!VPIsValidUserName(szName)) {
    ShowDialogError(hDlg, BAD_USER_NAME);
    return 0;
  }
  GetDlgItemText(hDlg, IDC_SETUP_DIR, szDir, sizeof szDir);
  if (!VPCheckMailDirectory(szDir, szName, szAbsolute, szWhy, sizeof szWhy)) {
    ShowDialogError(hDlg, szWhy);
    return 0;
  }
  char szShareId[SHARE_ID_LEN + 1];
  if (!VPMarkShare(szAbsolute, szShareId)) {
    ShowDialogError(hDlg, VPErrorText);
    return 0;
  }
  if (!StoreSetting(hDlg, PROFILE_KEY_DIR, szAbsolute) || !StoreSetting(hDlg, PROFILE_KEY_USER, szName) ||
      !StoreSetting(hDlg, PROFILE_KEY_SHARE, szShareId))
    return 0;
  lstrcpy(WhoIAm, szName);
  VPMakeOwnMailbox();  // a failure here shows at the first list or delivery, with its reason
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
      LabelSetupFields(hDlg);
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
