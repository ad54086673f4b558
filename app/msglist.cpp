// The message list: one line per record of the user's mailbox, then the end
// line, rebuilt under the mailbox lock.
#include "app/veskmail.h"

namespace {

const int LIST_LINE_SIZE = 256;  // the buffer a list line is built in

void AddListLine(LPCSTR lpLine) { SendMessage(hWndMsgList, LB_ADDSTRING, 0, (LPARAM)lpLine); }

// Lists the records of the open mailbox. The texts are passed over, not
// copied: the shared text buffer keeps the message a dialog may be showing
// or composing. Returns the result that ended the reading (MSG_EOF at the
// end of the file, MSG_BAD at a damaged record) and the records listed.
SHORT ListRecords(HFILE hFile, int *lpiListed) {
  MailMsg msg = {};
  char szLine[LIST_LINE_SIZE];
  SHORT sResult;
  int iNumber = 0;
  while ((sResult = VPReadRecord(hFile, &msg, 0, NULL, 0)) == MSG_OK) {
    iNumber++;
    VPFormatListLine(szLine, iNumber, &msg);
    AddListLine(szLine);
  }
  *lpiListed = iNumber;
  return sResult;
}

// A damaged record ends the list; the user hears of it once per mailbox and
// place, not on every refresh.
void ReportDamage(int iListed) {
  static char szReported[sizeof WhoIAm];
  static int iReportedAt = -1;
  if (iReportedAt == iListed && lstrcmp(szReported, WhoIAm) == 0) return;
  iReportedAt = iListed;
  lstrcpy(szReported, WhoIAm);
  char szText[256];
  wsprintf(szText, "Mailbox %s.vp is damaged after message %d; the messages after it are not listed.", WhoIAm,
           iListed);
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
  BOOL bExists = OpenVPFile(WhoIAm, "vp", OF_EXIST) != HFILE_ERROR;
  SendMessage(hWndMsgList, WM_SETREDRAW, FALSE, 0);
  SendMessage(hWndMsgList, LB_RESETCONTENT, 0, 0);
  SHORT sEnd = MSG_EOF;
  int iListed = 0;
  if (bExists) {
    HFILE hFile = OpenVPFile(WhoIAm, "vp", OF_READ);
    if (hFile != HFILE_ERROR) {
      sEnd = ListRecords(hFile, &iListed);
      _lclose(hFile);
    }
  }
  SendMessage(hWndMsgList, WM_SETREDRAW, TRUE, 0);
  AddListLine(END_OF_MAIL_LINE);
  UnlockUser(WhoIAm);
  if (sEnd == MSG_BAD) ReportDamage(iListed);
  return 1;
}
