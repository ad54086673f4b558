// The Send dialog: composes one message in MasterMailMsg and the text buffer
// and delivers a copy to every name on its recipient line; it opens empty,
// or with the fields of a reply.
#include <cstring>

#include "app/dlgcommon.h"

SENDFIELDS SendOpening;
BOOL SendOpensDraft = 0;

namespace {

#define DRAFT_TIMER_ID 1        // the dialog's own timer: the draft is saved
#define DRAFT_SAVE_MS 3000      // every few seconds while something new was typed

// The draft of this dialog: typed since it was last saved, and whether the
// dialog ended in a way that settles it (sent, or thrown away).
BOOL g_bDraftDirty = 0;
BOOL g_bDraftSettled = 0;
BOOL g_bOpenedFromDraft = 0;

// The text takes what the dialog gains; the buttons keep to the right edge.
const FOLLOWER SendFollowers[] = {
    {IDC_SEND_TO, FOLLOW_WIDTH},         {IDC_SEND_TITLE, FOLLOW_WIDTH}, {IDC_SEND_TEXT, FOLLOW_WIDTH | FOLLOW_HEIGHT},
    {IDC_SEND_SEND, FOLLOW_RIGHT},       {IDCANCEL, FOLLOW_RIGHT},
};
RESIZABLE SendDialog = {SendFollowers, (int)(sizeof SendFollowers / sizeof SendFollowers[0]), PROFILE_KEY_SEND_SIZE, 0, 0};

// Opening: the message is stamped with the moment the dialog opened, not
// the moment Send is pressed.
void StartMessage(HWND hDlg) {
  VPStartMessage();
  ShowTimePosted(hDlg, IDC_SEND_TIME, MasterMailMsg.sendTime);
  LimitField(hDlg, IDC_SEND_TO, RECIPIENT_LINE_MAX);
  LimitField(hDlg, IDC_SEND_TITLE, TITLE_MAX);
  // The text takes whatever is typed or pasted: Send refuses one too long
  // and says by how much, where a limit would cut a paste without a word.
  OfferUserNames(hDlg, IDC_SEND_TO);
  SetAccessibleName(GetDlgItem(hDlg, IDC_SEND_TEXT), MESSAGE_TEXT_NAME);
}

// Shows the fields the dialog opens with. A given text is where the user
// writes, at its start. Returns 1 when it set the focus there.
BOOL ShowOpeningFields(HWND hDlg) {
  SetDlgItemText(hDlg, IDC_SEND_TO, SendOpening.szTo);
  SetDlgItemText(hDlg, IDC_SEND_TITLE, SendOpening.szTitle);
  SetDlgItemText(hDlg, IDC_SEND_TEXT, SendOpening.szText);  // the caret stands at its start
  if (!SendOpening.szText[0]) return 0;
  SetFocus(GetDlgItem(hDlg, IDC_SEND_TEXT));
  return 1;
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

// A text longer than a message holds, counted as it would be stored (UTF-8,
// line ends CR LF), is told with its length and the limit. Returns 1 when
// the text fits.
BOOL TextFits(HWND hDlg) {
  int iBytes = GetWindowTextLength(GetDlgItem(hDlg, IDC_SEND_TEXT));
  if (iBytes <= MESSAGE_TEXT_MAX) return 1;
  char szText[160];
  wsprintf(szText, "The text is %d bytes; a message holds at most %d (line ends counted as CR LF). Nothing was sent.",
           iBytes, MESSAGE_TEXT_MAX);
  ShowDialogError(hDlg, szText);
  return 0;
}

// Send: the message goes to every name on the recipient line. A text that
// does not fit is refused, and so is a title with a control character
// (pasted in: a tab), which would break the one-line list. Whatever does
// not reach every recipient keeps the dialog open with all that was typed.
// Returns 1 when the dialog may close.
BOOL SendComposedMessage(HWND hDlg) {
  if (!TextFits(hDlg)) return 0;
  TakeComposedMessage(hDlg);
  if (!VPIsPlainTitle(MasterMailMsg.title)) {
    ShowDialogError(hDlg, "The title holds a tab or a line break; a title is one line.");
    return 0;
  }
  return DeliverFromDialog(hDlg, IDC_SEND_TO);
}

// 1 if something is typed that a draft must keep: a title or a text other
// than the dialog opened with, or a draft it opened on.
BOOL HasTypedMessage(HWND hDlg);

// The fields as they stand, kept as the draft.
void SaveDraftNow(HWND hDlg) {
  static char szText[TEXT_BUFFER_SIZE];
  char szTo[DRAFT_RECIPIENTS_SIZE];
  MailMsg draft = MasterMailMsg;  // sender and send time as stamped at the opening
  GetDlgItemText(hDlg, IDC_SEND_TO, szTo, sizeof szTo);
  GetDlgItemText(hDlg, IDC_SEND_TITLE, draft.title, sizeof draft.title);
  GetDlgItemText(hDlg, IDC_SEND_TEXT, szText, sizeof szText);
  if (VPSaveDraft(szTo, &draft, szText)) g_bDraftDirty = 0;
}

void OnDraftTimer(HWND hDlg) {
  if (g_bDraftDirty && HasTypedMessage(hDlg)) SaveDraftNow(hDlg);
}

// The dialog goes: a message sent or thrown away takes its draft with it;
// one that ended otherwise (a stop signal, a logout) is kept as it stands.
void EndDraft(HWND hDlg) {
  KillTimer(hDlg, DRAFT_TIMER_ID);
  if (g_bDraftSettled)
    VPRemoveDraft();
  else if (HasTypedMessage(hDlg))
    SaveDraftNow(hDlg);
  g_bOpenedFromDraft = 0;
}

// 1 if the field iId of hDlg holds other than lpOpening, what it opened with.
BOOL FieldChanged(HWND hDlg, int iId, LPCSTR lpOpening) {
  static char szField[TEXT_BUFFER_SIZE + 1];  // one byte more than any opening: a longer text differs
  GetDlgItemText(hDlg, iId, szField, sizeof szField);
  return lstrcmp(szField, lpOpening) != 0;
}

// Cancel, Escape or the close box: a typed title or text is not thrown away
// without a word; a reply left as it opened is. Returns 1 when the dialog
// may close.
BOOL MayCloseUnsent(HWND hDlg) {
  return !HasTypedMessage(hDlg) || AgreeToDiscard(hDlg, "Discard the message you typed? It has not been sent.");
}

BOOL HasTypedMessage(HWND hDlg) {
  return g_bOpenedFromDraft || FieldChanged(hDlg, IDC_SEND_TITLE, SendOpening.szTitle) ||
         FieldChanged(hDlg, IDC_SEND_TEXT, SendOpening.szText);
}

// What typing changes is the draft's to keep.
void OnSendFieldCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE) return;
  if (wParam == IDC_SEND_TO || wParam == IDC_SEND_TITLE || wParam == IDC_SEND_TEXT) g_bDraftDirty = 1;
}

}  // namespace

BOOL SendDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      StartMessage(hDlg);
      StartResizableDialog(hDlg, &SendDialog);
      g_bDraftDirty = g_bDraftSettled = 0;
      g_bOpenedFromDraft = SendOpensDraft;
      SendOpensDraft = 0;
      SetTimer(hDlg, DRAFT_TIMER_ID, DRAFT_SAVE_MS, NULL);
      return !ShowOpeningFields(hDlg);  // else the focus goes to the recipients
    case WM_TIMER:
      if (wParam == DRAFT_TIMER_ID) OnDraftTimer(hDlg);
      return TRUE;
    case WM_SIZE:
      FollowDialogSize(hDlg, &SendDialog, lParam);
      return TRUE;
    case WM_DESTROY:
      EndDraft(hDlg);
      EndResizableDialog(hDlg, &SendDialog);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case IDC_SEND_SEND:
          if (SendComposedMessage(hDlg)) {
            g_bDraftSettled = 1;
            EndDialog(hDlg, IDOK);
          }
          return TRUE;
        case IDCANCEL:
          if (MayCloseUnsent(hDlg)) {
            g_bDraftSettled = 1;
            EndDialog(hDlg, IDCANCEL);
          }
          return TRUE;
      }
      OnSendFieldCommand(wParam, lParam);
      return FALSE;
  }
  return FALSE;
}
