// Helpers of the dialog procedures: the error box, field limits, the
// time-posted text, and delivery to a recipient list with its failure report.
#include "app/dlgcommon.h"

namespace {

#define FAILURE_REPORT_SIZE 2048  // room for the lines of many failed recipients
#define REPORT_CUT_MARK "..."     // ends a report that had more lines than room
#define MB_BUTTONS_MASK 0x000F    // the button bits of a box type

MESSAGEBOXPROC g_lpfnShownBy = nullptr;  // the message-box hook in place before the watch began
BOOL g_bQuestionDeclined = FALSE;        // a Yes/No question was answered No

// Watches the store's one question: the box is shown as before, and a No to
// a Yes/No question (declining to break a lock) is noted.
int NoteDeclinedQuestion(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  SetMessageBoxHook(g_lpfnShownBy);  // a box opened while this one waits is shown as usual
  int iAnswer = MessageBox(hWndOwner, lpText, lpCaption, uType);
  SetMessageBoxHook(NoteDeclinedQuestion);
  if ((uType & MB_BUTTONS_MASK) == MB_YESNO && iAnswer == IDNO) g_bQuestionDeclined = TRUE;
  return iAnswer;
}

// Adds lpLine and a line end to lpReport (cbReport bytes) if it fits with
// the cut mark still behind it. Returns 0 when it did not fit.
BOOL AddReportLine(LPSTR lpReport, int cbReport, LPCSTR lpLine) {
  int iUsed = lstrlen(lpReport);
  if (iUsed + lstrlen(lpLine) + 1 + (int)sizeof REPORT_CUT_MARK > cbReport) return 0;
  lstrcat(lpReport, lpLine);
  lstrcat(lpReport, "\n");
  return 1;
}

// Delivers to the recipient now in MasterMailMsg. Returns 1 if delivered;
// on failure adds the reason to lpReport unless the user declined to break
// the recipient's lock. *lpbCut is set once a reason did not fit.
BOOL DeliverToOne(LPSTR lpReport, int cbReport, BOOL *lpbCut) {
  BeginQuestionWatch();
  BOOL bDelivered = AppendMessage();
  BOOL bDeclined = EndQuestionWatch();
  if (!bDelivered && !bDeclined && VPErrorText[0] && !*lpbCut)
    *lpbCut = !AddReportLine(lpReport, cbReport, VPErrorText);
  return bDelivered;
}

}  // namespace

void BeginQuestionWatch(void) {
  g_bQuestionDeclined = FALSE;
  g_lpfnShownBy = SetMessageBoxHook(NoteDeclinedQuestion);
}

BOOL EndQuestionWatch(void) {
  SetMessageBoxHook(g_lpfnShownBy);
  return g_bQuestionDeclined;
}

void ReportStoreFailure(HWND hOwner, BOOL bDeclined) {
  if (!bDeclined && VPErrorText[0]) ShowDialogError(hOwner, VPErrorText);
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

int DeliverToRecipientList(HWND hOwner, LPSTR lpList) {
  char szReport[FAILURE_REPORT_SIZE] = "";
  BOOL bCut = FALSE;
  int nDelivered = 0;
  while (ParseRecipientList(lpList, MasterMailMsg.recipient) == 0)
    nDelivered += DeliverToOne(szReport, sizeof szReport, &bCut);
  int iLen = lstrlen(szReport);
  if (iLen == 0) return nDelivered;
  if (bCut)
    lstrcat(szReport, REPORT_CUT_MARK);
  else
    szReport[iLen - 1] = 0;  // no line end after the last line
  ShowDialogError(hOwner, szReport);
  return nDelivered;
}
