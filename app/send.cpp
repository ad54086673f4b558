// The Send dialog: composes one message in MasterMailMsg and the text buffer
// and delivers a copy to every name on its recipient line.
#include <cstring>

#include "app/dlgcommon.h"

namespace {

// Opening: the message is stamped with the moment the dialog opened, not
// the moment Send is pressed.
void StartMessage(HWND hDlg) {
  VPStartMessage();
  ShowTimePosted(hDlg, IDC_SEND_TIME, MasterMailMsg.sendTime);
  LimitField(hDlg, IDC_SEND_TO, FIELD_TEXT_MAX);
  LimitField(hDlg, IDC_SEND_TITLE, FIELD_TEXT_MAX);
  LimitField(hDlg, IDC_SEND_TEXT, MESSAGE_TEXT_MAX);
}

// Takes the title and the text into MasterMailMsg and the text buffer.
void TakeComposedMessage(HWND hDlg) {
  GetDlgItemText(hDlg, IDC_SEND_TITLE, MasterMailMsg.title, sizeof MasterMailMsg.title);
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  if (!lpText) {
    MasterMailMsg.textLen = 1;  // no buffer: an empty text, whose zero the store writes
    return;
  }
  GetDlgItemText(hDlg, IDC_SEND_TEXT, lpText, TEXT_BUFFER_SIZE);
  MasterMailMsg.textLen = lstrlen(lpText) + 1;
  GlobalUnlock(hMasterText);
}

// Send: the message goes to every name on the recipient line; an empty or
// letter-free line sends nothing. A title with a control character (pasted
// in: a tab) would break the one-line list: it is refused and the dialog
// stays open with all that was typed. Returns 1 when the dialog may close.
BOOL SendComposedMessage(HWND hDlg) {
  char szRecipients[FIELD_BUFFER_SIZE];
  TakeComposedMessage(hDlg);
  if (!VPIsPlainTitle(MasterMailMsg.title)) {
    ShowDialogError(hDlg, "The title holds a tab or a line break; a title is one line.");
    return 0;
  }
  GetDlgItemText(hDlg, IDC_SEND_TO, szRecipients, sizeof szRecipients);
  DeliverToRecipientList(hDlg, szRecipients);
  return 1;
}

}  // namespace

BOOL SendDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      StartMessage(hDlg);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case IDC_SEND_SEND:
          if (SendComposedMessage(hDlg)) EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}
