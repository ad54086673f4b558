// The user's own files in the window: deletes that keep a copy in the trash
// and Undo Delete, the Trash and Sent views, the draft offered at start, and
// the mailbox exported as mbox.
#include <cstring>

#include "app/dlgcommon.h"

const MAILBOXREF *ReadDialogSource = nullptr;

namespace {

#define TRASH_DAYS_DEFAULT 30        // the trash keeps a message this long unless the profile says otherwise
#define TRASH_DAYS_MAX 36500         // a profile value past this is taken as "keep for good": a century
#define SECONDS_PER_DAY 86400L
#define OWN_STATUS_SIZE (TITLE_MAX + 96)

// What Undo Delete puts back: the last message this window moved to the
// trash, known by its title (the trash's last record must have it).
BOOL g_bCanUndo = 0;
char g_szUndoTitle[TITLE_MAX + 1];

// The file a Trash or Sent view shows, and its folder.
BOOL g_bViewingTrash = 0;
MAILBOXREF g_Viewed;
char g_szViewedFolder[OFS_MAXPATHNAME];

LONG g_lCounted;  // the records a count went past

BOOL CountRecord(LONG lNumber, const MailMsg *lpMsg, LPVOID lpContext) {
  (void)lpMsg;
  (void)lpContext;
  g_lCounted = lNumber;
  return 1;
}

// The records of a file of the user's own, or -1 when it cannot be listed.
LONG CountRecords(const MAILBOXREF *lpRef) {
  static const LISTCALLS calls = {NULL, CountRecord, NULL, 0};
  RECORDWALK walk;
  g_lCounted = 0;
  return VPListMailboxOf(lpRef, &calls, NULL, &walk) ? g_lCounted : -1;
}

// The trash keeps a message for the days the profile says (VeskMail Trash
// Days), TRASH_DAYS_DEFAULT when it says nothing a number.
LONG TrashDays(void) {
  LONG lDays;
  return ReadProfileNumber(PROFILE_KEY_TRASH_DAYS, TRASH_DAYS_MAX, &lDays) && lDays > 0 ? lDays : TRASH_DAYS_DEFAULT;
}

// The list box of a view filled from its file: one line per record and the end line.
void AddViewLine(HWND hList, LPCSTR lpLine) { SendMessage(hList, LB_ADDSTRING, 0, (LPARAM)lpLine); }

BOOL AddViewRecord(LONG lNumber, const MailMsg *lpMsg, LPVOID lpContext) {
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, (int)lNumber, lpMsg);
  AddViewLine((HWND)lpContext, szLine);
  return 1;
}

void FillView(HWND hDlg) {
  HWND hList = GetDlgItem(hDlg, IDC_OWNFILE_LIST);
  SendMessage(hList, WM_SETREDRAW, FALSE, 0);
  SendMessage(hList, LB_RESETCONTENT, 0, 0);
  static const LISTCALLS calls = {NULL, AddViewRecord, NULL, 0};
  RECORDWALK walk;
  BOOL bListed = BeginStoreWork() && VPListMailboxOf(&g_Viewed, &calls, hList, &walk);
  if (StoreWorkUnderWay()) EndStoreWork();
  AddViewLine(hList, END_OF_MAIL_LINE);
  SendMessage(hList, WM_SETREDRAW, TRUE, 0);
  if (!bListed && VPErrorText[0]) ShowDialogError(hDlg, VPErrorText);
  // Damage is passed over and named, as the mailbox's list names it.
  char szDamage[256], szText[sizeof szDamage + 32];
  if (bListed && VPDescribeDamage(&walk, g_Viewed.lpName, szDamage, sizeof szDamage) > 0) {
    wsprintf(szText, "%s. The messages around it are listed.", szDamage);
    Capitalize(szText);
    ShowDialogError(hDlg, szText);
  }
}

// The view's selected message line: its number and text; 0 for none or the end line.
BOOL TakeViewLine(HWND hDlg, LONG *lplNumber, LPSTR lpLine) {
  HWND hList = GetDlgItem(hDlg, IDC_OWNFILE_LIST);
  LRESULT lSelected = SendMessage(hList, LB_GETCURSEL, 0, 0);
  LRESULT lCount = SendMessage(hList, LB_GETCOUNT, 0, 0);
  if (lSelected == LB_ERR || lSelected + 1 >= lCount) {
    MessageBeep(BEEP_PLAIN);
    return 0;
  }
  lpLine[0] = 0;
  if (SendMessage(hList, LB_GETTEXTLEN, lSelected, 0) < LIST_LINE_SIZE)
    SendMessage(hList, LB_GETTEXT, lSelected, (LPARAM)lpLine);
  *lplNumber = (LONG)lSelected + 1;
  return 1;
}

// Open: the message in the Read dialog, whose Delete then takes it out of
// this file for good.
void OpenViewedMessage(HWND hDlg) {
  char szLine[LIST_LINE_SIZE];
  LONG lNumber;
  if (!TakeViewLine(hDlg, &lNumber, szLine)) return;
  MSGEXPECT expect = {NULL, szLine};
  if (!BeginStoreWork()) {
    RefuseWhileBusy();
    return;
  }
  BOOL bRead = VPFetchFrom(&g_Viewed, lNumber, &expect);
  EndStoreWork();
  if (!bRead) {
    ReportStoreFailure(hDlg);
    FillView(hDlg);
    return;
  }
  CurrentMessage = lNumber;
  ReadDialogSource = &g_Viewed;
  DialogBox(hInst, "READMAIL", hDlg, ReadDlgProc);
  ReadDialogSource = nullptr;
  FillView(hDlg);
}

void RestoreViewedMessage(HWND hDlg) {
  char szLine[LIST_LINE_SIZE];
  LONG lNumber;
  if (!TakeViewLine(hDlg, &lNumber, szLine)) return;
  MSGEXPECT expect = {NULL, szLine};
  if (!BeginStoreWork()) {
    RefuseWhileBusy();
    return;
  }
  BOOL bRestored = VPRestoreFromTrash(lNumber, &expect);
  EndStoreWork();
  if (!bRestored) ReportStoreFailure(hDlg);
  FillView(hDlg);
  BrowseMessageList();
}

void EmptyViewedTrash(HWND hDlg) {
  if (!AgreeToDiscard(hDlg, "Empty the trash? Its messages are then gone for good.")) return;
  if (!BeginStoreWork()) {
    RefuseWhileBusy();
    return;
  }
  BOOL bEmptied = VPEmptyTrash();
  EndStoreWork();
  if (!bEmptied) ReportStoreFailure(hDlg);
  FillView(hDlg);
}

void StartView(HWND hDlg) {
  SetWindowText(hDlg, g_bViewingTrash ? "Trash" : "Sent Mail");
  if (!g_bViewingTrash) {
    ShowWindow(GetDlgItem(hDlg, IDC_OWNFILE_RESTORE), SW_HIDE);
    ShowWindow(GetDlgItem(hDlg, IDC_OWNFILE_EMPTY), SW_HIDE);
  }
  SetAccessibleName(GetDlgItem(hDlg, IDC_OWNFILE_LIST), MESSAGE_LIST_NAME);
  SendDlgItemMessage(hDlg, IDC_OWNFILE_LIST, LB_SETACCESSIBLETEXTPROC, 0, (LPARAM)VPListLineSentence);
  FillView(hDlg);
  SetFocus(GetDlgItem(hDlg, IDC_OWNFILE_LIST));
}

BOOL OwnFileDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      StartView(hDlg);
      return FALSE;
    case WM_COMMAND:
      switch (wParam) {
        case IDC_OWNFILE_LIST:
          if (HIWORD(lParam) == LBN_DBLCLK) OpenViewedMessage(hDlg);
          return TRUE;
        case IDC_OWNFILE_OPEN:
          OpenViewedMessage(hDlg);
          return TRUE;
        case IDC_OWNFILE_RESTORE:
          RestoreViewedMessage(hDlg);
          return TRUE;
        case IDC_OWNFILE_EMPTY:
          EmptyViewedTrash(hDlg);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

BOOL DeleteKeepingCopy(HWND hOwner, LONG lNumber, const MSGEXPECT *lpExpect, LPCSTR lpTitle) {
  if (VPDeleteToTrash(lNumber, lpExpect)) {
    g_bCanUndo = 1;
    lstrcpyn(g_szUndoTitle, lpTitle, sizeof g_szUndoTitle);
    return 1;
  }
  if (VPFailure != VPFAIL_TRASH) return 0;
  char szQuestion[sizeof VPErrorText + 96];
  wsprintf(szQuestion, "The message cannot be kept in the trash (%s). Delete it for good?", VPErrorText);
  Capitalize(szQuestion);
  if (MessageBox(hOwner, szQuestion, "Vesk Mail", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    VPFailure = VPFAIL_DECLINED;
    VPErrorText[0] = 0;
    return 0;
  }
  return VPDeleteChecked(lNumber, lpExpect);
}

void ForgetUndo(void) { g_bCanUndo = 0; }

void TellMovedToTrash(LONG lNumber) {
  char szStatus[OWN_STATUS_SIZE];
  wsprintf(szStatus, g_bCanUndo ? "Message %d moved to the trash (Ctrl+Z undoes)" : "Message %d deleted", (int)lNumber);
  SayOnStatusLine(szStatus);
}

void UndoDelete(HWND hWnd) {
  if (!g_bCanUndo) {
    MessageBeep(BEEP_PLAIN);
    SayOnStatusLine("Nothing to undo.");
    return;
  }
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF trash;
  if (!BeginStoreWork()) {
    RefuseWhileBusy();
    return;
  }
  LONG lLast = VPPrivateRef(PRIVATE_TRASH, &trash, szFolder) ? CountRecords(&trash) : -1;
  MSGEXPECT expect = {g_szUndoTitle, NULL};
  BOOL bRestored = lLast > 0 && VPRestoreFromTrash(lLast, &expect);
  EndStoreWork();
  if (!bRestored) {
    if (lLast == 0) lstrcpy(VPErrorText, "the trash is empty");
    ReportLineFailure(hWnd, "The message cannot be put back");
    return;
  }
  g_bCanUndo = 0;
  BrowseMessageList();
  char szStatus[OWN_STATUS_SIZE];
  wsprintf(szStatus, "\"%s\" is back in your mailbox, at its end", g_szUndoTitle);
  SayOnStatusLine(szStatus);
}

void ShowOwnFile(HWND hWnd, BOOL bTrash) {
  g_bViewingTrash = bTrash;
  if (!VPPrivateRef(bTrash ? PRIVATE_TRASH : PRIVATE_SENT, &g_Viewed, g_szViewedFolder)) {
    ReportStoreFailure(hWnd);
    return;
  }
  DialogBox(hInst, "OWNFILE", hWnd, OwnFileDlgProc);
}

void ExpireTrash(void) {
  SetTime();
  LONG lBefore = lCurrentTime - TrashDays() * SECONDS_PER_DAY;
  if (lBefore > 0 && BeginStoreWork()) {
    VPExpireTrash(lBefore);
    EndStoreWork();
  }
}

void OfferDraft(HWND hWnd) {
  static MailMsg draft;
  if (!VPLoadDraft(SendOpening.szTo, &draft, SendOpening.szText)) {
    memset(&SendOpening, 0, sizeof SendOpening);
    return;
  }
  char szQuestion[DRAFT_RECIPIENTS_SIZE + TITLE_MAX + 96];
  LPCSTR lpTitle = draft.title[0] ? draft.title : "(no title)";
  if (SendOpening.szTo[0])
    wsprintf(szQuestion, "You have an unsent message to %s: \"%s\". Open it?", SendOpening.szTo, lpTitle);
  else
    wsprintf(szQuestion, "You have an unsent message: \"%s\". Open it?", lpTitle);
  if (MessageBox(hWnd, szQuestion, "Vesk Mail", MB_YESNO | MB_ICONQUESTION) == IDYES) {
    lstrcpyn(SendOpening.szTitle, draft.title, sizeof SendOpening.szTitle);
    SendOpensDraft = 1;
    DialogBox(hInst, "SENDMAIL", hWnd, SendDlgProc);
  }
  memset(&SendOpening, 0, sizeof SendOpening);
}

void ExportMailbox(HWND hWnd) {
  char szPath[OFS_MAXPATHNAME];
  wsprintf(szPath, "%s.mbox", WhoIAm);
  OPENFILENAME ofn = {hWnd, szPath, sizeof szPath, "Export Your Mailbox as mbox", OFN_OVERWRITEPROMPT};
  if (!GetSaveFileName(&ofn)) return;
  MAILBOXREF own = {NULL, WhoIAm};
  if (!BeginStoreWork()) {
    RefuseWhileBusy();
    return;
  }
  LONG lWritten = VPExportMboxFile(&own, szPath, 1);  // the chooser asked before an existing file
  EndStoreWork();
  if (lWritten < 0) {
    ReportStoreFailure(hWnd);
    return;
  }
  char szStatus[OFS_MAXPATHNAME + 64];
  wsprintf(szStatus, "%d message%s exported to %s", (int)lWritten, lWritten == 1 ? "" : "s", szPath);
  SayOnStatusLine(szStatus);
}
