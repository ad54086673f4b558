// The one recipient, the title and the quote of a reply.
#include "store/replies.h"

#include "store/vputil.h"

#include <cstring>

#define LINE_END "\r\n"
#define QUOTE_MARK "> "
#define UTF8_LONGEST 4  // bytes of the longest UTF-8 character
// "On ", a 16-byte date, " at ", an 8-byte clock, ", ", a sender of at most
// 9 bytes, " wrote:" and the line end: 51 bytes and the zero.
#define QUOTE_LINE_SIZE 64

static BOOL IsUtf8Continuation(char c) { return ((BYTE)c & 0xC0) == 0x80; }

// Where lpText, longer than iMax bytes, is cut to at most iMax: before the
// first byte of the UTF-8 character that byte iMax belongs to. A text that
// is no UTF-8 there is cut at iMax.
static int CutBeforeCharacter(LPCSTR lpText, int iMax) {
  int iCut = iMax;
  while (iCut > 0 && iMax - iCut < UTF8_LONGEST - 1 && IsUtf8Continuation(lpText[iCut])) iCut--;
  return IsUtf8Continuation(lpText[iCut]) ? iMax : iCut;
}

void VPMakeReplyTitle(LPSTR lpReply, LPCSTR lpTitle) {
  char szFull[TITLE_MAX + 2];  // one byte past the limit tells whether the cut splits a character
  BOOL bReplied = strncmp(lpTitle, REPLY_TITLE_PREFIX, sizeof REPLY_TITLE_PREFIX - 1) == 0;
  wsprintf(szFull, "%s%s", bReplied ? "" : REPLY_TITLE_PREFIX, lpTitle);
  int iLen = lstrlen(szFull);
  if (iLen > TITLE_MAX) iLen = CutBeforeCharacter(szFull, TITLE_MAX);
  lstrcpyn(lpReply, szFull, iLen + 1);
}

// Appends iLen bytes of lpPiece to lpText (*lpiUsed bytes of cbText) when
// they fit with the zero. Returns 0, changing nothing, when they do not.
static BOOL AppendIfFits(LPSTR lpText, int cbText, int *lpiUsed, LPCSTR lpPiece, int iLen) {
  if (*lpiUsed + iLen > cbText - 1) return 0;
  memcpy(lpText + *lpiUsed, lpPiece, (size_t)iLen);
  *lpiUsed += iLen;
  lpText[*lpiUsed] = 0;
  return 1;
}

// The bytes of the line at lpLine, up to a line end, a zero or lpEnd; the
// bytes of its line end (CR LF, CR or LF; 0 at the end) into *lpiBreak.
static int LineAt(LPCSTR lpLine, LPCSTR lpEnd, int *lpiBreak) {
  int n = 0;
  while (lpLine + n < lpEnd && lpLine[n] && lpLine[n] != '\r' && lpLine[n] != '\n') n++;
  *lpiBreak = 0;
  if (lpLine + n < lpEnd && lpLine[n] == '\r') (*lpiBreak)++;
  if (lpLine + n + *lpiBreak < lpEnd && lpLine[n + *lpiBreak] == '\n') (*lpiBreak)++;
  return n;
}

// Appends one quoted line: the mark, the line, and a line end if it had one.
static BOOL AppendQuotedLine(LPSTR lpText, int cbText, int *lpiUsed, LPCSTR lpLine, int iLine, BOOL bBreak) {
  int iNeeded = (int)(sizeof QUOTE_MARK - 1) + iLine + (bBreak ? (int)(sizeof LINE_END - 1) : 0);
  if (*lpiUsed + iNeeded > cbText - 1) return 0;
  AppendIfFits(lpText, cbText, lpiUsed, QUOTE_MARK, sizeof QUOTE_MARK - 1);
  AppendIfFits(lpText, cbText, lpiUsed, lpLine, iLine);
  if (bBreak) AppendIfFits(lpText, cbText, lpiUsed, LINE_END, sizeof LINE_END - 1);
  return 1;
}

int VPQuoteForReply(LPSTR lpText, int cbText, const MailMsg *lpMsg, LPCSTR lpOriginal, LONG lOriginalLen) {
  int iUsed = lstrlen(lpText);
  BOOL bEndsLine = iUsed > 0 && (lpText[iUsed - 1] == '\n' || lpText[iUsed - 1] == '\r');
  if (!bEndsLine && !AppendIfFits(lpText, cbText, &iUsed, LINE_END, sizeof LINE_END - 1)) return -1;
  char szDate[20], szTime[20], szQuoteLine[QUOTE_LINE_SIZE];
  GetDateString(szDate, lpMsg->sendTime);
  GetTimeString(szTime, lpMsg->sendTime);
  wsprintf(szQuoteLine, "On %s at %s, %s wrote:" LINE_END, szDate, szTime, lpMsg->sender);
  if (!AppendIfFits(lpText, cbText, &iUsed, szQuoteLine, lstrlen(szQuoteLine))) return iUsed;
  LPCSTR lpEnd = lpOriginal + (lOriginalLen > 0 ? lOriginalLen : 0);
  for (LPCSTR p = lpOriginal; p < lpEnd && *p;) {
    int iBreak;
    int iLine = LineAt(p, lpEnd, &iBreak);
    if (!AppendQuotedLine(lpText, cbText, &iUsed, p, iLine, iBreak > 0)) break;
    p += iLine + iBreak;
  }
  return iUsed;
}

BOOL VPReplyRecipient(const MailMsg *lpMsg, LONG iNumber, LPSTR lpRecipient) {
  char szSender[sizeof lpMsg->sender];
  lstrcpyn(szSender, lpMsg->sender, sizeof szSender);  // a field that fills its place has no zero of its own
  lpRecipient[0] = 0;
  if (VPIsValidUserName(szSender)) {
    lstrcpy(lpRecipient, szSender);
    return 1;
  }
  wsprintf(VPErrorText, "cannot reply: the sender of message %ld, \"%s\", is not one user name", (long)iNumber,
           szSender);
  VPFailure = VPFAIL_OTHER;
  return 0;
}
