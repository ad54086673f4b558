// The message list: one line per record of the user's mailbox, then the end
// line, rebuilt under the mailbox lock; and the status line under it that
// says what the list is.
#include <cerrno>
#include <cstring>

#include "app/dlgcommon.h"

namespace {

#define STATUS_TEXT_SIZE 384  // the status line: the longest reason with the directory's path
#define NEWMAIL_RETRY_CHECKS 4  // checks passed over after a refresh the lock refused: 8 s

// The status line says the list is from this moment; 0 before the first fill.
LONG g_lListedAt = 0;
// What the last list found: its messages and new ones, and its notes (the
// damage passed over, a read that stopped it), for the status line.
LONG g_lStatusMessages = 0, g_lStatusNew = 0;
char g_szListNotes[512];
// A line of the program's own (a delete moved to the trash) and when it was
// said: the refreshes that follow at once (the main window activated again
// as a dialog closes) leave it standing.
#define STATUS_NOTE_SECONDS 10
char g_szStatusNote[STATUS_TEXT_SIZE];
LONG g_lNoteAt = 0;
// The texts of a list that searches them: the list's own buffer, never the
// shared one, which a dialog may be showing.
char g_szFindText[TEXT_BUFFER_SIZE];

// What the new-mail check compares against: the mailbox as it was looked at
// right before the list was last made, and where it is.
BOOL g_bLooked = 0;
MAILBOXLOOK g_Look;
char g_szLookPath[OFS_MAXPATHNAME];

// The messages the last list held (-1: none made yet, so nothing counts as
// arrived at the first list), and what the last fill found past them.
LONG g_lListedCount = -1;
typedef struct tagARRIVALS {
  LONG lNew;                      // new messages numbered past the last list's count
  char szSender[sizeof MasterMailMsg.sender];  // the sender of the last of them
  char szTitle[sizeof MasterMailMsg.title];    // its title
} ARRIVALS;

// Where the last list ended, so the next reads only what changed, and where
// each listed message starts in the file (by its number), so that one can
// be read alone.
LISTEND g_ListEnd;
HGLOBAL g_hLineStarts = 0;  // FILEOFF per message, by number - 1
LONG g_nLineStartsRoom = 0;  // entries the block holds

// Notes where message lNumber starts; the block grows to twice its room.
void NoteLineStart(LONG lNumber, FILEOFF lStart) {
  LONG i = lNumber - 1;
  if (i < 0) return;
  if (i >= g_nLineStartsRoom) {
    LONG nRoom = g_nLineStartsRoom ? g_nLineStartsRoom * 2 : 1024;
    while (nRoom <= i) nRoom *= 2;
    HGLOBAL hMore = GlobalAlloc(GHND, (DWORD)nRoom * sizeof(FILEOFF));
    if (!hMore) return;
    if (g_hLineStarts) {
      memcpy(GlobalLock(hMore), GlobalLock(g_hLineStarts), (size_t)g_nLineStartsRoom * sizeof(FILEOFF));
      GlobalUnlock(g_hLineStarts);
      GlobalUnlock(hMore);
      GlobalFree(g_hLineStarts);
    }
    g_hLineStarts = hMore;
    g_nLineStartsRoom = nRoom;
  }
  FILEOFF *lpStarts = (FILEOFF *)GlobalLock(g_hLineStarts);
  lpStarts[i] = lStart;
  GlobalUnlock(g_hLineStarts);
}

// Where message lNumber of the list starts, -1 when not known.
FILEOFF LineStart(LONG lNumber) {
  if (lNumber < 1 || lNumber > g_nLineStartsRoom || lNumber > g_ListEnd.lNumber || !g_ListEnd.bListed) return -1;
  FILEOFF *lpStarts = (FILEOFF *)GlobalLock(g_hLineStarts);
  FILEOFF lStart = lpStarts[lNumber - 1];
  GlobalUnlock(g_hLineStarts);
  return lStart;
}

// What the line on the list stood for before a refresh, to find it again.
typedef struct tagLISTPLACE {
  int iSelected;                 // the selected index, or LB_ERR
  int iTop;                      // the first visible index
  BOOL bAtTop;                   // the list was scrolled to its first row: it stays there, where new mail
                                 // shows newest first
  char szSelected[LIST_LINE_SIZE];  // the selected line's text ("" when none or the end line)
} LISTPLACE;

void AddListLine(LPCSTR lpLine) { SendMessage(hWndMsgList, LB_ADDSTRING, 0, (LPARAM)lpLine); }

void SetStatus(LPCSTR lpText) {
  if (hWndStatus) SetWindowText(hWndStatus, lpText);
}


// The profile turns the desktop notification off with VeskMail Notify = 0.
BOOL NotificationsWanted(void) {
  char szValue[16];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_NOTIFY, "1", szValue, sizeof szValue);
  return lstrcmp(szValue, "0") != 0;
}

// New mail that came while the user looks elsewhere: the desktop's
// notification (unless turned off) and the window marked for attention.
// The active window's own list shows it at once; nothing more is said.
void TellArrivals(const ARRIVALS *lpArrivals) {
  if (lpArrivals->lNew == 0 || (GetActiveWindow() == hWndVeskMail && !IsVeskMailIconic)) return;
  FlashWindow(hWndVeskMail, TRUE);
  if (!NotificationsWanted()) return;
  char szSummary[sizeof lpArrivals->szSender + sizeof lpArrivals->szTitle + 32];
  if (lpArrivals->lNew == 1)
    wsprintf(szSummary, "New mail from %s: %s", lpArrivals->szSender, lpArrivals->szTitle);
  else
    wsprintf(szSummary, "%d new messages", (int)lpArrivals->lNew);
  NotifyDesktop(szSummary, "");
}

// Damage in the mailbox is told once per mailbox and place, not on every
// refresh, with the command that moves it out of the way.
void ReportDamage(const RECORDWALK *lpWalk) {
  static char szReported[sizeof WhoIAm];
  static FILEOFF lReportedAt = -1;
  if (lpWalk->nDamaged == 0) return;
  if (lReportedAt == lpWalk->lFirstDamageFrom && lstrcmp(szReported, WhoIAm) == 0) return;
  lReportedAt = lpWalk->lFirstDamageFrom;
  lstrcpy(szReported, WhoIAm);
  char szDamage[256], szText[384];
  VPDescribeDamage(lpWalk, WhoIAm, szDamage, sizeof szDamage);
  wsprintf(szText, "%s. The messages before and after them are listed. The command 'veskmail-cli repair' moves the "
                   "damaged bytes to %s.damaged.", szDamage, WhoIAm);
  Capitalize(szText);
  MessageBox(hWndVeskMail, szText, NULL, MB_OK | MB_ICONSTOP);
}

// The status of a list just filled: the counts and the time, the damage the
// walk passed over, and a read that stopped it short of the end.
void ShowListedStatus(LONG lMessages, LONG lNew, const RECORDWALK *lpWalk) {
  char szDamage[240];  // each note is bounded: both fit g_szListNotes
  g_lStatusMessages = lMessages;
  g_lStatusNew = lNew;
  g_szListNotes[0] = 0;
  if (VPDescribeDamage(lpWalk, WhoIAm, szDamage, sizeof szDamage) > 0) {
    lstrcat(g_szListNotes, "; ");
    lstrcat(g_szListNotes, szDamage);
  }
  if (VPDescribeReadError(lpWalk, WhoIAm, szDamage, sizeof szDamage) > 0) {
    lstrcat(g_szListNotes, "; ");
    lstrcat(g_szListNotes, szDamage);
  }
  if (g_szStatusNote[0] && lCurrentTime - g_lNoteAt < STATUS_NOTE_SECONDS) {
    SetStatus(g_szStatusNote);
    return;
  }
  g_szStatusNote[0] = 0;
  ShowListStatus();
}

// A mail directory out of reach (an unmounted share, a server down) is
// said so on the status line. Returns 1 when it was, 0 when it is there.
BOOL ShowUnreachableStatus(void) {
  char szDir[OFS_MAXPATHNAME], szStatus[STATUS_TEXT_SIZE];
  int iErr = 0;
  if (VPReachMailDirectory(szDir, &iErr)) return 0;
  wsprintf(szStatus, "Mail directory %s cannot be reached: %s", szDir, FileErrorText(iErr));
  SetStatus(szStatus);
  return 1;
}

// Another station's lock in the list's way: whose it is and since when (the
// store's text), what the list shows meanwhile, and for a stale lock how
// to break it: opening a message asks to.
void ShowLockedStatus(void) {
  char szWhy[sizeof VPErrorText], szTime[20], szStatus[STATUS_TEXT_SIZE];
  lstrcpy(szWhy, VPErrorText[0] ? VPErrorText : "the mailbox is locked by another station");
  Capitalize(szWhy);
  if (g_lListedAt) {
    GetTimeString(szTime, g_lListedAt);
    wsprintf(szStatus, "%s; the list is from %s", szWhy, szTime);
  } else {
    wsprintf(szStatus, "%s; the list is filled at the next refresh", szWhy);
  }
  if (VPFailure == VPFAIL_STALE) lstrcat(szStatus, ". Open a message to break the lock.");
  SetStatus(szStatus);
}

// Why a refresh did not fill the list: the directory out of reach, the
// mailbox held by another station, or the store's own reason.
void ShowNotListedStatus(void) {
  char szStatus[STATUS_TEXT_SIZE];
  if (ShowUnreachableStatus()) return;
  if (VPFailure == VPFAIL_BUSY || VPFailure == VPFAIL_STALE) {
    ShowLockedStatus();
    return;
  }
  wsprintf(szStatus, "The list was not refreshed: %s", VPErrorText[0] ? VPErrorText : "the mailbox cannot be read");
  SetStatus(szStatus);
}

// The mail directory is not the one set up (VPCheckShareMark): the status
// line says so, or that it is out of reach; the list stays as it is.
void ShowShareRefusedStatus(void) {
  if (!ShowUnreachableStatus()) SetStatus(VPErrorText);
}

void NoteListPlace(LISTPLACE *lpPlace) {
  lpPlace->iSelected = (int)SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0);
  lpPlace->iTop = (int)SendMessage(hWndMsgList, LB_GETTOPINDEX, 0, 0);
  lpPlace->bAtTop = lpPlace->iTop == (int)SendMessage(hWndMsgList, LB_GETSHOWNINDEX, 0, 0);
  lpPlace->szSelected[0] = 0;
  int iCount = (int)SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
  if (lpPlace->iSelected == LB_ERR || lpPlace->iSelected + 1 >= iCount) return;  // none, or the end line
  if (SendMessage(hWndMsgList, LB_GETTEXTLEN, lpPlace->iSelected, 0) < LIST_LINE_SIZE)
    SendMessage(hWndMsgList, LB_GETTEXT, lpPlace->iSelected, (LPARAM)lpPlace->szSelected);
}

// The index of the line that shows the message of lpLine (its number may
// have changed), looked for near where it stood first; LB_ERR when gone.
int FindListedMessage(LPCSTR lpLine, int iNear) {
  LPCSTR lpWanted = VPListLineMessagePart(lpLine);
  char szLine[LIST_LINE_SIZE];
  int iLines = (int)SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0) - 1;  // the end line is no message
  for (int iStep = 0; iStep < iLines; iStep++) {
    // iNear, then the lines before it (messages before it went), then after.
    int i = iStep <= iNear ? iNear - iStep : iStep;
    if (i >= iLines || SendMessage(hWndMsgList, LB_GETTEXTLEN, i, 0) >= LIST_LINE_SIZE) continue;
    SendMessage(hWndMsgList, LB_GETTEXT, i, (LPARAM)szLine);
    if (lstrcmp(VPListLineMessagePart(szLine), lpWanted) == 0) return i;
  }
  return LB_ERR;
}

// After a refresh: the message that was selected is selected again, and the
// list scrolled as it was (by as many lines as that message moved).
void RestoreListPlace(const LISTPLACE *lpPlace) {
  int iTop = lpPlace->iTop;
  if (lpPlace->szSelected[0]) {
    int iFound = FindListedMessage(lpPlace->szSelected, lpPlace->iSelected);
    if (iFound != LB_ERR) {
      SendMessage(hWndMsgList, LB_SETCURSEL, iFound, 0);
      iTop += iFound - lpPlace->iSelected;
    }
  }
  if (lpPlace->bAtTop) iTop = (int)SendMessage(hWndMsgList, LB_GETSHOWNINDEX, 0, 0);
  SendMessage(hWndMsgList, LB_SETTOPINDEX, iTop < 0 ? 0 : iTop, 0);
}

// A list being made: what the list line before the refresh showed, and
// what the records told so far.
typedef struct tagLISTFILL {
  BOOL bBegun;           // the mailbox was opened (or found absent) and the list emptied
  BOOL bAdding;          // the lines go after those listed (only what changed is read)
  const RECORDWALK *lpWalk;  // the walk that hands the records on: where each stands
  LISTPLACE place;       // the selection and scroll before the refresh
  LONG lListedBefore;    // the messages of the last list (-1: none yet, so nothing counts as arrived)
  LONG lNew;             // new messages listed
  LONG lMarked;          // lines of new messages now read (another station, or this one, opened them)
  ARRIVALS arrivals;     // new messages past lListedBefore
} LISTFILL;

// The list emptied for the records to come; nothing drawn until they are in.
void BeginFill(LPVOID lpContext) {
  LISTFILL *lpFill = (LISTFILL *)lpContext;
  lpFill->bBegun = 1;
  NoteListPlace(&lpFill->place);
  if (FindSearchesTexts()) BeginTextMatches(lpFill->lListedBefore);
  SendMessage(hWndMsgList, WM_SETREDRAW, FALSE, 0);
  SendMessage(hWndMsgList, LB_RESETCONTENT, 0, 0);
}

// Only what changed is read: the lines listed stay, the end line goes until
// the new lines are in.
void BeginAdding(LPVOID lpContext) {
  LISTFILL *lpFill = (LISTFILL *)lpContext;
  lpFill->bBegun = lpFill->bAdding = 1;
  NoteListPlace(&lpFill->place);
  SendMessage(hWndMsgList, WM_SETREDRAW, FALSE, 0);
  LRESULT lCount = SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
  if (lCount > 0) SendMessage(hWndMsgList, LB_DELETESTRING, (WPARAM)(lCount - 1), 0);
}

// A new message's line shown read: its mark and its bold go. Returns 1
// when the line was a new message's.
BOOL ShowLineRead(LONG lNumber) {
  char szLine[LIST_LINE_SIZE];
  int i = (int)lNumber - 1;
  if (SendMessage(hWndMsgList, LB_GETTEXTLEN, i, 0) >= LIST_LINE_SIZE) return 0;
  SendMessage(hWndMsgList, LB_GETTEXT, i, (LPARAM)szLine);
  if (!VPListLineIsNew(szLine)) return 0;
  VPMarkListLineRead(szLine);
  SendMessage(hWndMsgList, LB_SETLINETEXT, i, (LPARAM)szLine);
  SendMessage(hWndMsgList, LB_SETITEMBOLD, i, FALSE);
  return 1;
}

// The store found a listed new message now read.
void MarkLineRead(LONG lNumber, LPVOID lpContext) {
  if (ShowLineRead(lNumber)) ((LISTFILL *)lpContext)->lMarked++;
}

// One line per record, the new ones counted and those past the last list
// noted as arrivals.
BOOL AddRecordLine(LONG lNumber, const MailMsg *lpMsg, LPVOID lpContext) {
  LISTFILL *lpFill = (LISTFILL *)lpContext;
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, (int)lNumber, lpMsg);
  NoteLineStart(lNumber, lpFill->lpWalk->lRecordStart);
  LRESULT lIndex = SendMessage(hWndMsgList, LB_ADDSTRING, 0, (LPARAM)szLine);
  if (FindSearchesTexts()) NoteTextMatch(lNumber, lpMsg, g_szFindText);
  if (lpMsg->state != STATE_NEW) return 1;
  SendMessage(hWndMsgList, LB_SETITEMBOLD, (WPARAM)lIndex, TRUE);
  lpFill->lNew++;
  if (lpFill->lListedBefore < 0 || lNumber <= lpFill->lListedBefore) return 1;
  lpFill->arrivals.lNew++;
  lstrcpyn(lpFill->arrivals.szSender, lpMsg->sender, sizeof lpFill->arrivals.szSender);
  lstrcpyn(lpFill->arrivals.szTitle, lpMsg->title, sizeof lpFill->arrivals.szTitle);
  return 1;
}

// Ends a list the records went into (to the end, or up to a read that
// failed): the end line, the selection again, and the status line.
// The notes of a whole list (the damage it passed over) stand for a list
// only added to: the lines before its old end are those that list made.
void FinishFill(LISTFILL *lpFill, const RECORDWALK *lpWalk) {
  g_lListedCount = lpWalk->lNumber;
  AddListLine(END_OF_MAIL_LINE);
  RestoreListPlace(&lpFill->place);
  SendMessage(hWndMsgList, WM_SETREDRAW, TRUE, 0);
  SetTime();
  g_lListedAt = lCurrentTime;
  if (lpFill->bAdding) {
    g_lStatusMessages = lpWalk->lNumber;
    g_lStatusNew += lpFill->lNew - lpFill->lMarked;
    if (g_szStatusNote[0] && lCurrentTime - g_lNoteAt < STATUS_NOTE_SECONDS) SetStatus(g_szStatusNote);
    else ShowListStatus();
  } else {
    ShowListedStatus(lpWalk->lNumber, lpFill->lNew, lpWalk);
    ReportDamage(lpWalk);
  }
  TellArrivals(&lpFill->arrivals);
}

// Notes how the mailbox looks right before it is read for a list: a change
// made while the list is read shows at the next check.
void TakeLook(MAILBOXLOOK *lpLook, char *lpPath) {
  memset(lpLook, 0, sizeof *lpLook);
  if (VPBuildPath(lpPath, WhoIAm, MAILBOX_EXT))
    VPLookAtMailbox(lpPath, lpLook);
  else
    lpPath[0] = 0;
}


// The list brought up to date from the mailbox under its lock, reading only
// what changed where the store can tell (else the whole mailbox); the
// status line says what it is, or why it was not made (the list then
// stays, and the next new-mail check tries again). A list of another
// mailbox (the user or the directory set up anew) is made whole. Returns 1
// when up to date.
BOOL ListMailbox(void) {
  g_bLooked = 0;
  VPClearFailure();
  if (!VPCheckShareMark()) {
    ShowShareRefusedStatus();
    return 0;
  }
  MAILBOXLOOK look;
  char szPath[OFS_MAXPATHNAME];
  TakeLook(&look, szPath);
  // Lines of another mailbox, or not those of the last list (a new window
  // after the last went): the list is made whole.
  if (lstrcmp(szPath, g_szLookPath) != 0 || SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0) != g_ListEnd.lNumber + 1)
    g_ListEnd.bListed = 0;
  LISTFILL fill = {};
  fill.lListedBefore = g_lListedCount;
  static const LISTCALLS whole = {BeginFill, AddRecordLine, NULL, 0};
  static const LISTCALLS wholeWithTexts = {BeginFill, AddRecordLine, g_szFindText, sizeof g_szFindText};
  static const LISTCALLS added = {BeginAdding, AddRecordLine, NULL, 0};
  static const LISTCALLS addedWithTexts = {BeginAdding, AddRecordLine, g_szFindText, sizeof g_szFindText};
  static RECORDWALK walk;  // where each record stands while it is handed on
  fill.lpWalk = &walk;
  MAILBOXREF own = {NULL, WhoIAm};
  BOOL bTexts = FindSearchesTexts();
  BOOL bUpToDate = VPRefreshList(&own, bTexts ? &wholeWithTexts : &whole, bTexts ? &addedWithTexts : &added,
                                 MarkLineRead, &fill, &walk, &g_ListEnd);
  if (!fill.bBegun && !bUpToDate) {
    ShowNotListedStatus();
    return 0;
  }
  if (fill.bBegun) {
    FinishFill(&fill, &walk);
  } else {  // nothing changed: the list is as of now
    SetTime();
    g_lListedAt = lCurrentTime;
    if (!(g_szStatusNote[0] && lCurrentTime - g_lNoteAt < STATUS_NOTE_SECONDS)) ShowListStatus();
  }
  g_Look = look;
  lstrcpy(g_szLookPath, szPath);
  g_bLooked = szPath[0] != 0;
  return 1;
}

// The look of the new-mail check; 0 when the list must be made again: the
// mailbox changed, or the mail directory went out of reach (the status line
// then says so: a mailbox not made yet looks the same as a directory gone).
BOOL MailboxAsListed(void) {
  MAILBOXLOOK now;
  VPLookAtMailbox(g_szLookPath, &now);
  if (!now.bThere && ShowUnreachableStatus()) {
    g_bLooked = 0;
    return 1;  // nothing to list from: the next check looks again
  }
  return VPSameLook(&now, &g_Look);
}

}  // namespace

BOOL BrowseMessageList(void) {
  if (!hWndMsgList) return 0;
  if (!SetupIsFine || !hMasterText) {
    SendMessage(hWndMsgList, LB_RESETCONTENT, 0, 0);
    AddListLine(END_OF_MAIL_LINE);
    SetStatus(SetupIsFine ? "No memory for the message text." : "Not set up: choose Setup in the File menu.");
    return 0;
  }
  if (!BeginStoreWork()) {
    QueueRefresh();
    return 0;
  }
  BOOL bListed = ListMailbox();
  EndStoreWork();
  return bListed;
}

void CheckForNewMail(void) {
  static int nChecksToWait = 0;  // after a refresh another station's lock refused
  if (!SetupIsFine || StoreWorkUnderWay()) return;  // the next check looks again
  if (nChecksToWait > 0) {
    nChecksToWait--;
    return;
  }
  VPClearFailure();
  if (!VPCheckShareMark()) {
    ShowShareRefusedStatus();
    g_bLooked = 0;
    return;
  }
  if (g_bLooked && MailboxAsListed()) return;
  // A list that another station's lock kept out is tried again only every
  // few checks: each try makes the store's quick attempts, in the window's
  // time. A list the directory or the mailbox kept out is tried every check.
  if (!BrowseMessageList() && (VPFailure == VPFAIL_BUSY || VPFailure == VPFAIL_STALE))
    nChecksToWait = NEWMAIL_RETRY_CHECKS;
}

void ForgetList(void) {
  if (g_hLineStarts) GlobalFree(g_hLineStarts);
  g_hLineStarts = 0;
  g_nLineStartsRoom = 0;
  g_ListEnd.bListed = 0;
}

BOOL RelistWholeMailbox(void) {
  g_ListEnd.bListed = 0;
  return BrowseMessageList();
}

BOOL ReadListedMessage(LONG lNumber, LPCSTR lpLine, BOOL bMarkRead, BOOL bMayForce, MailMsg *lpMsg, LPSTR lpText,
                       LONG cbText) {
  MSGEXPECT expect = {NULL, lpLine};
  MAILBOXREF own = {NULL, WhoIAm};
  FILEOFF lStart = LineStart(lNumber);
  if (lStart < 0) {
    wsprintf(VPErrorText, "message %d is no longer the one listed", (int)lNumber);
    VPFailure = VPFAIL_CHANGED;
    return 0;
  }
  if (!VPReadListed(&own, &g_ListEnd, lNumber, lStart, &expect, bMarkRead, bMayForce, lpMsg, lpText, cbText)) return 0;
  // The store took the mark as the list's own: the line shows it now.
  if (bMarkRead && ShowLineRead(lNumber) && g_lStatusNew > 0) {
    g_lStatusNew--;
    ShowListStatus();
  }
  return 1;
}

void ForgetStatusNote(void) { g_szStatusNote[0] = 0; }

void SayOnStatusLine(LPCSTR lpText) {
  lstrcpyn(g_szStatusNote, lpText, sizeof g_szStatusNote);
  SetTime();
  g_lNoteAt = lCurrentTime;
  SetStatus(lpText);
}

void ShowListStatus(void) {
  if (!g_lListedAt) return;  // nothing listed yet: the status line says why
  char szTime[20], szCounts[STATUS_TEXT_SIZE];
  char szStatus[sizeof szCounts + sizeof g_szListNotes];
  GetTimeString(szTime, g_lListedAt);
  if (Filtering())
    FormatMatchStatus(szCounts, sizeof szCounts, g_lStatusMessages);
  else
    wsprintf(szCounts, "%d message%s, %d new; refreshed at %s", (int)g_lStatusMessages,
             g_lStatusMessages == 1 ? "" : "s", (int)g_lStatusNew, szTime);
  wsprintf(szStatus, "%s%s", szCounts, g_szListNotes);
  SetStatus(szStatus);
}

void ReportMailboxChanged(HWND hOwner) {
  char szText[sizeof VPErrorText + 128];
  wsprintf(szText, "Your mailbox changed since the list was made (%s); nothing was done, and the list is up to date now.",
           VPErrorText);
  BrowseMessageList();
  MessageBox(hOwner, szText, "Vesk Mail", MB_OK | MB_ICONINFORMATION);
}
