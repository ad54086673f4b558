// The Read dialog on the message just fetched, the Send (a reply), Forward
// and Save As dialogs it opens over itself, and its printing.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "app/dlgcommon.h"

namespace {

#define READ_CAPTION_SIZE 160  // "Message: ", the longest number, " --> " and a whole title
#define OVERWRITE_CAPTION "Vesk Net Mail"

const char UNABLE_TO_WRITE[] = "Unable to write file.";
const char UNABLE_TO_PRINT[] = "Unable to print the message: the printer or file chosen did not take it.";

// 1: Save As writes the From, Time Posted and Title lines before the text.
#define PROFILE_KEY_SAVE_HEADERS "VeskMail Save Headers"

// "From: ", a sender, "Time Posted: ", the clock and the date, "Title: ", a
// whole title, their line ends and the empty line: under 256 bytes.
#define HEADER_LINES_SIZE 256

// The text takes what the dialog gains; the buttons keep to the right edge.
const FOLLOWER ReadFollowers[] = {
    {IDC_READ_TEXT, FOLLOW_WIDTH | FOLLOW_HEIGHT}, {IDC_READ_TITLE, FOLLOW_WIDTH},
    {IDC_READ_DELETE, FOLLOW_RIGHT},               {IDC_READ_REPLY, FOLLOW_RIGHT},
    {IDC_READ_FORWARD, FOLLOW_RIGHT},              {IDC_READ_SAVE, FOLLOW_RIGHT},   {IDC_READ_PRINT, FOLLOW_RIGHT},
    {IDCANCEL, FOLLOW_RIGHT},
};
RESIZABLE ReadDialog = {ReadFollowers, (int)(sizeof ReadFollowers / sizeof ReadFollowers[0]), PROFILE_KEY_READ_SIZE, 0, 0};
const char OVERWRITE_QUESTION[] = "File exists, overwrite?";

// The message the Read dialog shows, as it was fetched. The shared text
// buffer and MasterMailMsg belong to whatever runs next; Forward and Save As
// work on this copy, so they act on the message shown whatever ran while the
// dialog was open.
MailMsg ShownMsg;
char ShownText[TEXT_BUFFER_SIZE];  // its text: textLen bytes, terminating zero included

// The bytes of the shown text with its zero, as the store bounds them.
LONG ShownTextLen(void) {
  if (ShownMsg.textLen < 0) return 0;
  return ShownMsg.textLen > TEXT_BUFFER_SIZE ? TEXT_BUFFER_SIZE : ShownMsg.textLen;
}

void KeepFetchedMessage(void) {
  ShownMsg = MasterMailMsg;
  memset(ShownText, 0, sizeof ShownText);
  LPCSTR lpText = (LPCSTR)GlobalLock(hMasterText);
  if (lpText) {
    memcpy(ShownText, lpText, sizeof ShownText);
    GlobalUnlock(hMasterText);
  }
  ShownText[sizeof ShownText - 1] = 0;
}

// MasterMailMsg and the text buffer take the shown message again, for a delivery.
void PutBackShownMessage(void) {
  MasterMailMsg = ShownMsg;
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  if (!lpText) return;
  memcpy(lpText, ShownText, sizeof ShownText);
  GlobalUnlock(hMasterText);
}

void ShowMessage(HWND hDlg) {
  char szCaption[READ_CAPTION_SIZE];
  wsprintf(szCaption, "Message: %d --> %s", (int)CurrentMessage, ShownMsg.title);
  SetWindowText(hDlg, szCaption);
  SetDlgItemText(hDlg, IDC_READ_FROM, ShownMsg.sender);
  SetDlgItemText(hDlg, IDC_READ_TITLE, ShownMsg.title);
  ShowTimePosted(hDlg, IDC_READ_TIME, ShownMsg.sendTime);
  SetDlgItemText(hDlg, IDC_READ_TEXT, ShownText);
}

// Delete removes the message shown, not whatever stands at its number now:
// the check is made under the lock of the rewrite. A message that moved
// (another station of this user deleted one before it) is left alone and
// the list brought up to date.
void DeleteShownMessage(HWND hDlg) {
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, (int)CurrentMessage, &ShownMsg);
  MSGEXPECT expect = {NULL, szLine};
  if (!BeginStoreWork()) {
    RefuseWhileBusy();
    return;
  }
  // A message of the mailbox moves to the trash; one that a Trash or Sent
  // view opened leaves that file for good.
  BOOL bDeleted = ReadDialogSource ? VPDeleteFrom(ReadDialogSource, CurrentMessage, &expect)
                                   : DeleteKeepingCopy(hDlg, CurrentMessage, &expect, ShownMsg.title);
  EndStoreWork();
  if (bDeleted) {
    if (!ReadDialogSource) TellMovedToTrash(CurrentMessage);
    TellStoreWarning(hDlg);
    return;
  }
  if (UserStoppedIt()) return;
  if (VPFailure == VPFAIL_CHANGED) {
    ReportMailboxChanged(hDlg);
    return;
  }
  ReportStoreFailure(hDlg);
}

// Forward: the message shown goes, as it was received and marked new, to
// every name of the list; only its recipient and state change.
// Returns 1 when every recipient received it (the dialog may close).
BOOL ForwardShownMessage(HWND hDlg) {
  PutBackShownMessage();
  MasterMailMsg.state = STATE_NEW;
  return DeliverFromDialog(hDlg, IDC_FORWARD_TO);
}

// Reply: the Send dialog opens on a message to the sender of the message
// shown, titled and quoted by the store's rules; the Read dialog stays. A
// sender field that is not one user name (another station's bytes) would
// be read as a list of recipients: the reply is refused.
void ReplyToShownMessage(HWND hDlg) {
  if (!VPReplyRecipient(&ShownMsg, CurrentMessage, SendOpening.szTo)) {
    ShowDialogError(hDlg, VPErrorText);
    return;
  }
  VPMakeReplyTitle(SendOpening.szTitle, ShownMsg.title);
  SendOpening.szText[0] = 0;
  VPQuoteForReply(SendOpening.szText, sizeof SendOpening.szText, &ShownMsg, ShownText, ShownTextLen());
  DialogBox(hInst, "SENDMAIL", hDlg, SendDlgProc);
  memset(&SendOpening, 0, sizeof SendOpening);
}

// The lines that name the message shown, as the dialog shows it: "From:
// carol", "Time Posted: 14:03:22  Mon Mar 11, 1991", "Title: Minutes", each
// with CR LF, then an empty line. Returns their length in bytes.
int FormatHeaderLines(char (&szLines)[HEADER_LINES_SIZE]) {
  char szTime[20], szDate[20];
  GetTimeString(szTime, ShownMsg.sendTime);
  GetDateString(szDate, ShownMsg.sendTime);
  return wsprintf(szLines, "From: %s\r\nTime Posted: %s  %s\r\nTitle: %s\r\n\r\n", ShownMsg.sender, szTime, szDate,
                  ShownMsg.title);
}

// Print: the desktop's print dialog on the message shown, its naming lines
// over its text, as one document named by its title. Cancel there is the
// user's own word; a printer or file that did not take it is told.
void PrintShownMessage(HWND hDlg) {
  static char szDocument[HEADER_LINES_SIZE + TEXT_BUFFER_SIZE];
  char szLines[HEADER_LINES_SIZE];
  int cbLines = FormatHeaderLines(szLines);
  memcpy(szDocument, szLines, (size_t)cbLines);
  lstrcpyn(szDocument + cbLines, ShownText, TEXT_BUFFER_SIZE);
  if (PrintText(hDlg, ShownMsg.title, szDocument) == PRINT_FAILED) ShowDialogError(hDlg, UNABLE_TO_PRINT);
}

// A file that could not be created or written: the path and the system's reason.
void ReportWriteFailure(HWND hDlg, LPCSTR lpPath, int iErr) {
  char szText[sizeof UNABLE_TO_WRITE + FIELD_BUFFER_SIZE + 128];
  if (lpPath[0])
    wsprintf(szText, "%s\n\n%s: %s", UNABLE_TO_WRITE, lpPath, FileErrorText(iErr));
  else
    wsprintf(szText, "%s\n\nNo file name was given.", UNABLE_TO_WRITE);
  ShowDialogError(hDlg, szText);
}

// Writes the shown text as a text file of this system, after its naming
// lines when bHeaders. Returns the bytes written, -1 when a write failed.
LONG WriteShownMessage(HFILE hFile, BOOL bHeaders) {
  LONG lLines = 0;
  if (bHeaders) {
    char szLines[HEADER_LINES_SIZE];
    lLines = VPWriteTextFile(hFile, szLines, FormatHeaderLines(szLines));
    if (lLines < 0) return -1;
  }
  LONG lText = VPWriteTextFile(hFile, ShownText, ShownTextLen());
  return lText < 0 ? -1 : lLines + lText;
}

// Save As: the shown text as a text file of this system (no terminating
// zero, LF line ends, as the client's read prints it), into the file named
// ("~/" is the home directory), after the From, Time Posted and Title lines
// when the check box is on; the check box's state is kept for the next
// Save As once a file is saved. A folder is refused before anything is
// asked; an existing file is replaced only when the user agrees (Cancel is
// the user's own word: nothing more is said). Returns 1 when saved;
// otherwise the dialog stays open on the path typed.
BOOL SaveShownText(HWND hDlg) {
  char szTyped[FIELD_BUFFER_SIZE], szPath[PATH_MAX];
  GetDlgItemText(hDlg, IDC_SAVEAS_PATH, szTyped, sizeof szTyped);
  VPSavePath(szTyped, szPath, sizeof szPath);
  struct stat st;
  if (szPath[0] && stat(szPath, &st) == 0 && S_ISDIR(st.st_mode)) {
    ReportWriteFailure(hDlg, szPath, EISDIR);
    return 0;
  }
  OFSTRUCT of;
  if (OpenFile(szPath, &of, OF_EXIST | OF_LONGPATH) != HFILE_ERROR &&
      MessageBox(hDlg, OVERWRITE_QUESTION, OVERWRITE_CAPTION, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return 0;
  HFILE hFile = OpenFile(szPath, &of, OF_CREATE | OF_WRITE | OF_LONGPATH);
  if (hFile == HFILE_ERROR) {
    ReportWriteFailure(hDlg, szPath, of.nErrCode);
    return 0;
  }
  BOOL bHeaders = SendDlgItemMessage(hDlg, IDC_SAVEAS_HEADERS, BM_GETCHECK, 0, 0) == 1;
  LONG lWritten = WriteShownMessage(hFile, bHeaders);
  if (_lclose(hFile) == 0 && lWritten >= 0) {
    WriteProfileString(PROFILE_SECTION, PROFILE_KEY_SAVE_HEADERS, bHeaders ? "1" : "0");
    return 1;
  }
  ReportWriteFailure(hDlg, szPath, FileLastError());
  return 0;
}

// A file name for Save As's chooser made from the title: its letters and
// digits of any script, every other run of characters one '-' (so no '/',
// no control character and no leading '.'), bytes that are not UTF-8
// dropped, cut before a character that would not fit, and ".txt";
// "message.txt" when the title has no letter or digit.
void FileNameFromTitle(LPSTR lpName, int cbName) {
  const int iRoom = cbName - (int)sizeof ".txt";
  int n = 0;
  for (LPCSTR p = ShownMsg.title; *p;) {
    BOOL bKeep;
    int cb = ReadCharacter(p, &bKeep);
    if (cb == 0) {
      p++;
      continue;
    }
    if (bKeep && n + cb > iRoom) break;
    if (bKeep) {
      memcpy(lpName + n, p, (size_t)cb);
      n += cb;
    } else if (n > 0 && lpName[n - 1] != '-' && n < iRoom) {
      lpName[n++] = '-';
    }
    p += cb;
  }
  while (n > 0 && lpName[n - 1] == '-') n--;
  lpName[n] = 0;
  if (n == 0) lstrcpy(lpName, "message");
  lstrcat(lpName, ".txt");
}

// Browse: the desktop's file chooser puts the path it gives into the field;
// OK then saves there as it saves a typed path.
void BrowseForSavePath(HWND hDlg) {
  char szPath[OFS_MAXPATHNAME];
  FileNameFromTitle(szPath, FIELD_BUFFER_SIZE / 2);
  OPENFILENAME ofn = {hDlg, szPath, FIELD_BUFFER_SIZE, "Save As Text File", 0};
  if (!GetSaveFileName(&ofn)) return;
  SetDlgItemText(hDlg, IDC_SAVEAS_PATH, szPath);
  SetFocus(GetDlgItem(hDlg, IDOK));
}

// The procedure of "FORWARD" and "SAVEAS": OK acts on the message shown with
// lpfnAct and closes when it succeeded; Cancel closes.
BOOL OneLineDlgProc(HWND hDlg, UINT message, WPARAM wParam, BOOL (*lpfnAct)(HWND)) {
  switch (message) {
    case WM_INITDIALOG:
      LimitField(hDlg, IDC_ONE_LINE_FIELD, FIELD_TEXT_MAX);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
          if (lpfnAct(hDlg)) EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
        case IDC_SAVEAS_BROWSE:
          BrowseForSavePath(hDlg);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

BOOL ReadDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      KeepFetchedMessage();
      ShowMessage(hDlg);
      SendDlgItemMessage(hDlg, IDC_READ_TEXT, EM_SETREADONLY, TRUE, 0);  // what is typed there is not kept
      SetAccessibleName(GetDlgItem(hDlg, IDC_READ_TEXT), MESSAGE_TEXT_NAME);
      SetFocus(GetDlgItem(hDlg, IDCANCEL));  // Enter closes; the template's first button is Delete
      StartResizableDialog(hDlg, &ReadDialog);
      return FALSE;
    case WM_SIZE:
      FollowDialogSize(hDlg, &ReadDialog, lParam);
      return TRUE;
    case WM_DESTROY:
      EndResizableDialog(hDlg, &ReadDialog);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case IDC_READ_DELETE:
          DeleteShownMessage(hDlg);
          EndDialog(hDlg, IDC_READ_DELETE);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
        case IDC_READ_REPLY:
          ReplyToShownMessage(hDlg);
          return TRUE;
        case IDC_READ_FORWARD:
          DialogBox(hInst, "FORWARD", hDlg, ForwardDlgProc);
          return TRUE;
        case IDC_READ_SAVE:
          DialogBox(hInst, "SAVEAS", hDlg, SaveAsDlgProc);
          return TRUE;
        case IDC_READ_PRINT:
          PrintShownMessage(hDlg);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

void ActOnMessage(HWND hOwner, UINT idCommand, LONG lNumber, const MailMsg *lpMsg, LPCSTR lpText) {
  ShownMsg = *lpMsg;
  memset(ShownText, 0, sizeof ShownText);
  lstrcpyn(ShownText, lpText, sizeof ShownText);
  CurrentMessage = lNumber;
  ReadDialogSource = NULL;
  switch (idCommand) {
    case IDC_READ_REPLY: ReplyToShownMessage(hOwner); break;
    case IDC_READ_FORWARD: DialogBox(hInst, "FORWARD", hOwner, ForwardDlgProc); break;
    case IDC_READ_SAVE: DialogBox(hInst, "SAVEAS", hOwner, SaveAsDlgProc); break;
    case IDC_READ_PRINT: PrintShownMessage(hOwner); break;
    case IDC_READ_DELETE:
      DeleteShownMessage(hOwner);
      BrowseMessageList();
      break;
  }
}

BOOL ForwardDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (message == WM_INITDIALOG) {
    OfferUserNames(hDlg, IDC_FORWARD_TO);
    SetAccessibleName(GetDlgItem(hDlg, IDC_FORWARD_TO), "Forward to");
  }
  return OneLineDlgProc(hDlg, message, wParam, ForwardShownMessage);
}

BOOL SaveAsDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (message == WM_INITDIALOG) {
    char szHeaders[8];
    GetProfileString(PROFILE_SECTION, PROFILE_KEY_SAVE_HEADERS, "0", szHeaders, sizeof szHeaders);
    SendDlgItemMessage(hDlg, IDC_SAVEAS_HEADERS, BM_SETCHECK, lstrcmp(szHeaders, "1") == 0, 0);
    SetAccessibleName(GetDlgItem(hDlg, IDC_SAVEAS_PATH), "File name");
  }
  return OneLineDlgProc(hDlg, message, wParam, SaveShownText);
}
