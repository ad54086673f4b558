// The message list: one line per record of the user's mailbox, then the end
// line, rebuilt under the mailbox lock.
#include "app/veskmail.h"

namespace {

const int LIST_LINE_SIZE = 256;  // the buffer a list line is built in

void AddListLine(LPCSTR lpLine) { SendMessage(hWndMsgList, LB_ADDSTRING, 0, (LPARAM)lpLine); }

// Lists the records of the open mailbox. The texts are passed over, not
// copied: the shared text buffer keeps the message a dialog may be showing
// or composing. The walk goes on past damage; *lpWalk tells what it passed.
void ListRecords(HFILE hFile, RECORDWALK *lpWalk) {
  MailMsg msg = {};
  char szLine[LIST_LINE_SIZE];
  VPWalkStart(lpWalk);
  while (VPWalkNext(hFile, lpWalk, &msg, NULL, 0) == MSG_OK) {
    VPFormatListLine(szLine, (int)lpWalk->lNumber, &msg);
    AddListLine(szLine);
  }
}

// Damage in the mailbox is told once per mailbox and place, not on every
// refresh, with the command that moves it out of the way.
void ReportDamage(const RECORDWALK *lpWalk) {
  static char szReported[sizeof WhoIAm];
  static LONG lReportedAt = -1;
  if (lpWalk->nDamaged == 0) return;
  if (lReportedAt == lpWalk->lFirstDamageFrom && lstrcmp(szReported, WhoIAm) == 0) return;
  lReportedAt = lpWalk->lFirstDamageFrom;
  lstrcpy(szReported, WhoIAm);
  char szDamage[256], szText[384];
  VPDescribeDamage(lpWalk, WhoIAm, szDamage, sizeof szDamage);
  wsprintf(szText, "%s. The messages before and after them are listed. The command 'veskmail-cli repair' moves the "
                   "damaged bytes to %s.damaged.", szDamage, WhoIAm);
  szText[0] = (char)(szText[0] - 'a' + 'A');
  MessageBox(hWndVeskMail, szText, NULL, MB_OK | MB_ICONSTOP);
}

}  // namespace

BOOL BrowseMessageList(void) {
  if (!hWndMsgList) return 0;
  if (!SetupIsFine || !hMasterText) {
    SendMessage(hWndMsgList, LB_RESETCONTENT, 0, 0);
    AddListLine(END_OF_MAIL_LINE);
    return 0;
  }
  if (!LockMailbox(WhoIAm, 0)) return 0;
  SendMessage(hWndMsgList, WM_SETREDRAW, FALSE, 0);
  SendMessage(hWndMsgList, LB_RESETCONTENT, 0, 0);
  RECORDWALK walk;
  VPWalkStart(&walk);
  HFILE hFile = OpenVPFile(WhoIAm, "vp", OF_READ);
  if (hFile != HFILE_ERROR) {
    ListRecords(hFile, &walk);
    _lclose(hFile);
  }
  SendMessage(hWndMsgList, WM_SETREDRAW, TRUE, 0);
  AddListLine(END_OF_MAIL_LINE);
  UnlockUser(WhoIAm);
  ReportDamage(&walk);
  return 1;
}
