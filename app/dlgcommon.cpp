// Helpers of the dialog procedures: the error box, field limits, the
// time-posted text, delivery from a recipient line with its questions and
// its failure report, and the user names a recipient line completes from.
#include "app/dlgcommon.h"

namespace {

#define FAILURE_REPORT_SIZE 2048  // room for the lines of many failed recipients
#define REPORT_CUT_MARK "..."     // ends a report that had more lines than room
#define NAMES_TEXT_SIZE 512       // a list of names in a question: every name of one line fits
// A recipient line holds at most this many names: each is a letter and a separator.
#define MAX_LINE_RECIPIENTS (RECIPIENT_BUFFER_SIZE / 2)
#define QUESTION_CAPTION "Vesk Mail"  // a question is no error: the program's name, not "Error"

typedef char RecipientName[USER_NAME_MAX + 2];  // as ParseRecipientList gives it

// Adds lpLine and a line end to lpReport (cbReport bytes) if it fits with
// the cut mark still behind it. Returns 0 when it did not fit.
BOOL AddReportLine(LPSTR lpReport, int cbReport, LPCSTR lpLine) {
  int iUsed = lstrlen(lpReport);
  if (iUsed + lstrlen(lpLine) + 1 + (int)sizeof REPORT_CUT_MARK > cbReport) return 0;
  lstrcat(lpReport, lpLine);
  lstrcat(lpReport, "\n");
  return 1;
}

// Splits the recipient line as delivery does (ParseRecipientList). Returns
// the number of names put into lpNames.
int SplitRecipientLine(LPCSTR lpLine, RecipientName *lpNames) {
  char szList[RECIPIENT_BUFFER_SIZE];
  lstrcpyn(szList, lpLine, sizeof szList);
  int n = 0;
  while (n < MAX_LINE_RECIPIENTS && ParseRecipientList(szList, lpNames[n]) == 0) n++;
  return n;
}

// Joins names into lpOut: "dave", "dave and erin", "dave, erin and fred".
void JoinNames(LPSTR lpOut, int cbOut, RecipientName *lpNames, int n) {
  lpOut[0] = 0;
  for (int i = 0; i < n; i++) {
    LPCSTR lpSep = i == 0 ? "" : i == n - 1 ? " and " : ", ";
    if (lstrlen(lpOut) + lstrlen(lpSep) + lstrlen(lpNames[i]) + 1 > cbOut) break;
    lstrcat(lpOut, lpSep);
    lstrcat(lpOut, lpNames[i]);
  }
}

BOOL AlreadyListed(RecipientName *lpNames, int n, LPCSTR lpName) {
  for (int i = 0; i < n; i++)
    if (lstrcmp(lpNames[i], lpName) == 0) return 1;
  return 0;
}

// A name that has no mailbox is most often a typo or a name the splitter
// cut: delivery would create a mailbox nobody reads. Asks once for all of
// them. Returns 1 to go on with the delivery.
BOOL AgreeToNewMailboxes(HWND hDlg, RecipientName *lpNames, int n) {
  RecipientName missing[MAX_LINE_RECIPIENTS];
  int nMissing = 0;
  for (int i = 0; i < n; i++)
    if (VPIsValidUserName(lpNames[i]) && !AlreadyListed(missing, nMissing, lpNames[i]) && !VPHasMailbox(lpNames[i]))
      lstrcpy(missing[nMissing++], lpNames[i]);
  if (nMissing == 0) return 1;
  char szNames[NAMES_TEXT_SIZE], szQuestion[NAMES_TEXT_SIZE + 96];
  JoinNames(szNames, sizeof szNames, missing, nMissing);
  wsprintf(szQuestion, "%s %s no mailbox in the mail directory yet. Send anyway?", szNames,
           nMissing == 1 ? "has" : "have");
  return MessageBox(hDlg, szQuestion, QUESTION_CAPTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Delivers to each name; those who did not get it are copied to lpFailed
// and their reasons gathered in lpReport (cbReport bytes, cut with the
// mark when full), but for those the user gave up on (No to breaking a
// lock, Cancel in the wait box), who know why. Returns the number of
// failures.
// What was delivered is kept in the sent file; a copy that cannot be kept
// is said in a box (the delivery stands).
void KeepSentCopy(HWND hDlg) {
  if (VPKeepSent()) return;
  char szText[sizeof VPErrorText + 64];
  wsprintf(szText, "The message was delivered, but no copy is kept in your sent mail: %s.", VPErrorText);
  ShowDialogError(hDlg, szText);
}

int DeliverToNames(HWND hDlg, RecipientName *lpNames, int n, RecipientName *lpFailed, LPSTR lpReport, int cbReport) {
  int nFailed = 0;
  BOOL bCut = FALSE;
  lpReport[0] = 0;
  for (int i = 0; i < n; i++) {
    lstrcpy(MasterMailMsg.recipient, lpNames[i]);
    if (AppendMessage()) {
      TellStoreWarning(hDlg);
      KeepSentCopy(hDlg);
      continue;
    }
    lstrcpy(lpFailed[nFailed++], lpNames[i]);
    if (!bCut && !UserStoppedIt())
      bCut = !AddReportLine(lpReport, cbReport, VPErrorText[0] ? VPErrorText : "the message was not delivered");
  }
  int iLen = lstrlen(lpReport);
  if (bCut) lstrcat(lpReport, REPORT_CUT_MARK);
  else if (iLen > 0) lpReport[iLen - 1] = 0;  // no line end after the last line
  return nFailed;
}

// The recipient line again, with only the names given, for another try.
void KeepOnlyNames(HWND hDlg, int idTo, RecipientName *lpNames, int n) {
  char szLine[RECIPIENT_BUFFER_SIZE] = "";
  for (int i = 0; i < n; i++) {
    if (lstrlen(szLine) + lstrlen(lpNames[i]) + 2 > (int)sizeof szLine) break;
    if (i > 0) lstrcat(szLine, " ");
    lstrcat(szLine, lpNames[i]);
  }
  SetDlgItemText(hDlg, idTo, szLine);
}

}  // namespace

void ReportStoreFailure(HWND hOwner) {
  if (!UserStoppedIt() && VPErrorText[0]) ShowDialogError(hOwner, VPErrorText);
}

void TellStoreWarning(HWND hOwner) {
  if (!VPWarningText[0]) return;
  char szText[sizeof VPWarningText];
  lstrcpy(szText, VPWarningText);
  if (szText[0] >= 'a' && szText[0] <= 'z') szText[0] = (char)(szText[0] - 'a' + 'A');
  MessageBox(hOwner, szText, "Vesk Mail", MB_OK | MB_ICONINFORMATION);
}

void ShowDialogError(HWND hOwner, LPCSTR lpText) { MessageBox(hOwner, lpText, NULL, MB_OK | MB_ICONSTOP); }

void LimitField(HWND hDlg, int iId, int iMaxBytes) { SendDlgItemMessage(hDlg, iId, EM_LIMITTEXT, iMaxBytes, 0); }

void ShowTimePosted(HWND hDlg, int iId, LONG lTime) {
  char szTime[20], szDate[20], szPosted[48];
  GetTimeString(szTime, lTime);
  GetDateString(szDate, lTime);
  wsprintf(szPosted, "%s  %s", szTime, szDate);
  SetDlgItemText(hDlg, iId, szPosted);
}

BOOL DeliverFromDialog(HWND hDlg, int idTo) {
  char szLine[RECIPIENT_BUFFER_SIZE], szReport[FAILURE_REPORT_SIZE];
  RecipientName names[MAX_LINE_RECIPIENTS], failed[MAX_LINE_RECIPIENTS];
  GetDlgItemText(hDlg, idTo, szLine, sizeof szLine);
  int n = SplitRecipientLine(szLine, names);
  if (n == 0) {
    ShowDialogError(hDlg, "No recipient.");
    return 0;
  }
  if (!AgreeToNewMailboxes(hDlg, names, n)) return 0;
  if (!BeginStoreWork()) {
    RefuseWhileBusy();
    return 0;
  }
  int nFailed = DeliverToNames(hDlg, names, n, failed, szReport, sizeof szReport);
  EndStoreWork();
  if (nFailed == 0) return 1;
  if (szReport[0]) ShowDialogError(hDlg, szReport);
  KeepOnlyNames(hDlg, idTo, failed, nFailed);
  return 0;
}

namespace {

// The users whose names begin with what was typed, for a directory with
// more users than one list of completions holds (names planted by the
// thousand must not crowd out the ones typed for). Typed letters are
// lower-cased as the recipient line's names are.
int UsersBeginningWith(LPCSTR lpTyped, char *lpWords, int cbWord, int nMax) {
  static char names[COMPLETION_USERS_MAX][USER_NAME_MAX + 1];
  char szPrefix[USER_NAME_MAX + 1];
  if (lstrlen(lpTyped) > USER_NAME_MAX) return 0;
  lstrcpy(szPrefix, lpTyped);
  VPLower(szPrefix);
  int n = VPListUsers(names, nMax < COMPLETION_USERS_MAX ? nMax : COMPLETION_USERS_MAX, szPrefix);
  if (n > nMax) n = nMax;
  if (n > COMPLETION_USERS_MAX) n = COMPLETION_USERS_MAX;
  for (int i = 0; i < n; i++) lstrcpyn(lpWords + (size_t)i * (size_t)cbWord, names[i], cbWord);
  return n < 0 ? 0 : n;
}

}  // namespace

void OfferUserNames(HWND hDlg, int idTo) {
  static char names[COMPLETION_USERS_MAX][USER_NAME_MAX + 1];
  const char *words[COMPLETION_USERS_MAX];
  int n = VPListUsers(names, COMPLETION_USERS_MAX, NULL);
  if (n > COMPLETION_USERS_MAX) {
    // Too many to offer whole: the directory is asked at each word typed.
    SendDlgItemMessage(hDlg, idTo, EM_SETCOMPLETIONSOURCE, 0, (LPARAM)UsersBeginningWith);
    return;
  }
  for (int i = 0; i < n; i++) words[i] = names[i];
  if (n > 0) SendDlgItemMessage(hDlg, idTo, EM_SETCOMPLETIONS, (WPARAM)n, (LPARAM)words);
}

void StartResizableDialog(HWND hDlg, RESIZABLE *lpDialog) {
  RECT rc;
  GetClientRect(hDlg, &rc);
  lpDialog->cx = rc.right - rc.left;
  lpDialog->cy = rc.bottom - rc.top;
  RestoreDialogSize(hDlg, lpDialog->lpszSizeKey);
}

void EndResizableDialog(HWND hDlg, const RESIZABLE *lpDialog) { SaveDialogSize(hDlg, lpDialog->lpszSizeKey); }

void FollowDialogSize(HWND hDlg, RESIZABLE *lpDialog, LPARAM lParam) {
  int dx = LOWORD(lParam) - lpDialog->cx, dy = HIWORD(lParam) - lpDialog->cy;
  lpDialog->cx = LOWORD(lParam);
  lpDialog->cy = HIWORD(lParam);
  const FOLLOWER *lpFollowers = lpDialog->lpFollowers;
  for (int i = 0; i < lpDialog->cFollowers; i++) {
    HWND hCtl = GetDlgItem(hDlg, lpFollowers[i].id);
    RECT rc;
    if (!hCtl || !GetWindowRect(hCtl, &rc)) continue;
    POINT topLeft = {rc.left, rc.top};
    ScreenToClient(hDlg, &topLeft);
    int f = lpFollowers[i].fFollow;
    MoveWindow(hCtl, topLeft.x + (f & FOLLOW_RIGHT ? dx : 0), topLeft.y, rc.right - rc.left + (f & FOLLOW_WIDTH ? dx : 0),
               rc.bottom - rc.top + (f & FOLLOW_HEIGHT ? dy : 0), TRUE);
  }
}

BOOL ReadProfileNumber(LPCSTR lpKey, LONG lMost, LONG *lplValue) {
  char szValue[16];
  GetProfileString(PROFILE_SECTION, lpKey, "", szValue, sizeof szValue);
  LONG l = 0;
  for (LPCSTR p = szValue; *p >= '0' && *p <= '9' && l <= lMost; p++) l = l * 10 + (*p - '0');
  *lplValue = l;
  return szValue[0] >= '0' && szValue[0] <= '9';
}

void Capitalize(LPSTR lpText) {
  if (lpText[0] >= 'a' && lpText[0] <= 'z') lpText[0] = (char)(lpText[0] - 'a' + 'A');
}

BOOL AgreeToDiscard(HWND hDlg, LPCSTR lpWhat) {
  return MessageBox(hDlg, lpWhat, QUESTION_CAPTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
