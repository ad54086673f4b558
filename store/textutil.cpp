// Text helpers shared by the store and the front ends: user names and the
// users of the mail directory, the recipient splitter, the date and clock
// texts, the message-list line, and the title and quote of a reply.
#include "store/vputil.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static BOOL IsLetter(char c) {
  signed char s = (signed char)c;  // bytes 128-255 are negative: never letters
  return s >= 'a' && s <= 'z';
}

void VPLower(LPSTR lpBuffer) {
  for (; *lpBuffer; lpBuffer++)
    if (*lpBuffer >= 'A' && *lpBuffer <= 'Z') *lpBuffer = (char)(*lpBuffer + 32);
}

BOOL VPIsPureChar(LPCSTR lpBuffer) {
  for (; *lpBuffer; lpBuffer++)
    if (!IsLetter(*lpBuffer)) return 0;
  return 1;
}

BOOL VPIsValidUserName(LPCSTR lpName) {
  int n = lstrlen(lpName);
  return n >= 1 && n <= USER_NAME_MAX && VPIsPureChar(lpName) && lstrcmp(lpName, DEFAULT_USER) != 0;
}

BOOL VPLoadUser(void) {
  char name[128];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_USER, DEFAULT_USER, name, sizeof name);
  SetupIsFine = VPIsValidUserName(name) ? 1 : 0;
  lstrcpy(WhoIAm, SetupIsFine ? name : DEFAULT_USER);
  return SetupIsFine;
}

BOOL ParseRecipientList(LPSTR lpRecipientList, LPSTR lpRecipient) {
  lpRecipient[0] = 0;
  if (!lpRecipientList[0]) return 1;
  VPLower(lpRecipientList);
  int i = 0;
  while (lpRecipientList[i] && !IsLetter(lpRecipientList[i])) i++;
  if (!lpRecipientList[i]) return 1;
  int iToken = i;
  while (IsLetter(lpRecipientList[i])) i++;
  while (lpRecipientList[i] && !IsLetter(lpRecipientList[i])) i++;
  int iNextToken = i;
  int n = 0;
  while (n < USER_NAME_MAX && IsLetter(lpRecipientList[iToken + n])) {
    lpRecipient[n] = lpRecipientList[iToken + n];
    n++;
  }
  lpRecipient[n] = 0;
  int j = 0;
  while (lpRecipientList[iNextToken + j]) {
    lpRecipientList[j] = lpRecipientList[iNextToken + j];
    j++;
  }
  lpRecipientList[j] = 0;
  return 0;
}

void SetTime(void) { lCurrentTime = (LONG)(DWORD)(ClockRealtimeNs() / 1000000000LL); }

// The date and clock texts cut out of one local-time text (NULL: a stamp
// that cannot be converted).
static void DateFromText(LPSTR lpDate, const char *lpText) {
  if (!lpText) {
    lstrcpy(lpDate, "??? ??? ??, ????");
    return;
  }
  lstrcpyn(lpDate, lpText, 11);           // "Tue Mar 05"
  lstrcat(lpDate, ", ");
  lstrcpyn(lpDate + 12, lpText + 20, 5);  // "1991"
}

static void TimeFromText(LPSTR lpTime, const char *lpText) {
  if (!lpText) {
    lstrcpy(lpTime, "??:??:??");
    return;
  }
  lstrcpyn(lpTime, lpText + 11, 9);  // "14:03:22"
}

void GetDateString(LPSTR lpDate, LONG tardis) {
  DWORD stamp = (DWORD)tardis;
  DateFromText(lpDate, StampText(stamp));
}

void GetTimeString(LPSTR lpTime, LONG tardis) {
  DWORD stamp = (DWORD)tardis;
  TimeFromText(lpTime, StampText(stamp));
}

BOOL VPIsPlainTitle(LPCSTR lpTitle) {
  for (; *lpTitle; lpTitle++)
    if ((BYTE)*lpTitle < 32 || *lpTitle == 127) return 0;
  return 1;
}

// The list line is built piece by piece into the buffer: it is made once
// for every message of a list, and a mailbox may hold a million.
static char *PutText(char *p, const char *lpText, int n) {
  memcpy(p, lpText, (size_t)n);
  return p + n;
}

// The bytes of w (loaded little-endian) below 32, the zero included, or 127,
// each marked by its high bit: the bit tricks for "has a byte less than n"
// and "has a zero byte" (w with every byte XORed with 127). Marks above the
// first marked byte may be false; the first is exact.
static uint64_t MarkedBytes(uint64_t w) {
  const uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
  uint64_t del = w ^ (ONES * 127);
  return ((w - ONES * 32) & ~w & HIGHS) | ((del - ONES) & ~del & HIGHS);
}
static_assert(std::endian::native == std::endian::little, "the first byte of a loaded word is its lowest");

#if defined(__SSE2__)
// The bytes of the sixteen at p below 32 (the zero included) or 127, one bit
// each, the first byte's lowest.
static unsigned MarkedBytes16(const char *p) {
  __m128i v = _mm_loadu_si128((const __m128i *)p);
  __m128i below32 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(31)), _mm_set1_epi8(31));
  __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(127));
  return (unsigned)_mm_movemask_epi8(_mm_or_si128(below32, del));
}
#endif

// Copies the bytes at lpIn (cb of them) to p a word at a time, sixteen or
// eight bytes, up to the first byte to blank or the zero, or until less than
// a word is left: a word is stored whole before its marks are looked at.
// Returns how many bytes were plain.
static int CopyPlainWords(char *p, LPCSTR lpIn, int cb) {
  int n = 0;
#if defined(__SSE2__)
  for (; n + 16 <= cb; n += 16) {
    _mm_storeu_si128((__m128i *)(p + n), _mm_loadu_si128((const __m128i *)(lpIn + n)));
    unsigned marks = MarkedBytes16(lpIn + n);
    if (marks) return n + std::countr_zero(marks);
  }
#endif
  for (; n + 8 <= cb; n += 8) {
    uint64_t w;
    memcpy(&w, lpIn + n, 8);
    memcpy(p + n, &w, 8);
    uint64_t marks = MarkedBytes(w);
    if (marks) return n + std::countr_zero(marks) / 8;
  }
  return n;
}

// lpIn (at most cbMax bytes, up to its zero) with control characters shown
// as blanks, a word at a time. Up to fifteen bytes past the end may be
// written: the line's buffer has that room.
static char *PutPrintable(char *p, LPCSTR lpIn, int cbMax) {
  int i = 0;
  while (i + 8 <= cbMax) {
    int n = CopyPlainWords(p, lpIn + i, cbMax - i);
    p += n;
    i += n;
    if (i + 8 > cbMax) break;
    if (!lpIn[i]) return p;
    *p++ = ' ';  // a control character or DEL
    i++;
  }
  for (; i < cbMax && lpIn[i]; i++) *p++ = ((BYTE)lpIn[i] < 32 || lpIn[i] == 127) ? ' ' : lpIn[i];
  return p;
}

// "00" to "99": two digits of a number are written at once.
static const char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static char *PutNumber(char *p, int iNumber) {
  char szDigits[12];
  char *q = szDigits + sizeof szDigits;
  unsigned u = iNumber < 0 ? 0u - (unsigned)iNumber : (unsigned)iNumber;
  for (; u >= 100; u /= 100) q -= 2, memcpy(q, DIGIT_PAIRS + 2 * (u % 100), 2);
  if (u >= 10) q -= 2, memcpy(q, DIGIT_PAIRS + 2 * u, 2);
  else *--q = (char)('0' + u);
  if (iNumber < 0) *p++ = '-';
  size_t n = (size_t)(szDigits + sizeof szDigits - q);
  memcpy(p, q, n);
  return p + n;
}

// The clock and date texts of a list line, cut out of one local-time text.
static char *PutTimeAndDate(char *p, DWORD dwStamp) {
  const char *lpText = StampText(dwStamp);
  if (!lpText) return PutText(p, "??:??:??  ??? ??? ??, ????", 26);
  p = PutText(p, lpText + 11, 8);  // "14:03:22"
  p = PutText(p, "  ", 2);
  p = PutText(p, lpText, 10);  // "Tue Mar 05"
  p = PutText(p, ", ", 2);
  return PutText(p, lpText + 20, 4);  // "1991"
}

int VPFormatListLine(LPSTR lpLine, int iNumber, const MailMsg *lpMsg) {
  // "N  1.  alice  \t14:03:22  Tue Mar 05, 1991 \tLunch": at most 3 + 11 + 3 +
  // 9 + 3 + 8 + 2 + 16 + 2 + 127 bytes, and the fifteen PutPrintable may write
  // past its end, well inside LIST_LINE_SIZE.
  char *p = lpLine;
  p = PutText(p, lpMsg->state == STATE_NEW ? "N  " : "R  ", 3);
  p = PutNumber(p, iNumber);
  p = PutText(p, ".  ", 3);
  p = PutPrintable(p, lpMsg->sender, (int)sizeof lpMsg->sender - 1);
  p = PutText(p, "  \t", 3);
  p = PutTimeAndDate(p, (DWORD)lpMsg->sendTime);
  p = PutText(p, " \t", 2);
  p = PutPrintable(p, lpMsg->title, (int)sizeof lpMsg->title - 1);
  *p = 0;
  return (int)(p - lpLine);
}

LPCSTR VPListLineMessagePart(LPCSTR lpLine) {
  // The number is the first thing on the line that ends in a '.'.
  for (LPCSTR p = lpLine; *p; p++)
    if (*p == '.') return p + 1;
  return lpLine;
}

BOOL VPIsExpectedMessage(const MailMsg *lpMsg, LONG iNumber, const MSGEXPECT *lpExpect) {
  if (!lpExpect) return 1;
  if (lpExpect->lpTitle && lstrcmp(lpMsg->title, lpExpect->lpTitle) != 0) return 0;
  if (!lpExpect->lpListLine) return 1;
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, (int)iNumber, lpMsg);
  // The mark of new or read is the line's first character.
  return lpExpect->lpListLine[0] && lstrcmp(szLine + 1, lpExpect->lpListLine + 1) == 0;
}

// ---------------------------------------------------------------------------
// The mail directory probe
// ---------------------------------------------------------------------------

LONG VPWriteTextFile(HFILE hFile, LPCSTR lpText, LONG lLen) {
  char out[TRANSFER_CHUNK];
  LONG lOut = 0;
  UINT n = 0;
  for (LONG i = 0; i < lLen && lpText[i]; i++) {
    if (lpText[i] == '\r' && i + 1 < lLen && lpText[i + 1] == '\n') continue;  // CR LF is this system's LF
    out[n++] = lpText[i];
    if (n == sizeof out) {
      if (_lwrite(hFile, out, n) != n) return -1;
      lOut += n;
      n = 0;
    }
  }
  if (n > 0 && _lwrite(hFile, out, n) != n) return -1;
  return lOut + (LONG)n;
}

BOOL VPSavePath(LPCSTR lpTyped, LPSTR lpPath, int cbPath) {
  const char *lpHome = getenv("HOME");
  if (lpTyped[0] == '~' && lpTyped[1] == '/' && lpHome && lpHome[0]) {
    if (lstrlen(lpHome) + lstrlen(lpTyped) >= cbPath) return 0;
    wsprintfN(lpPath, cbPath, "%s%s", lpHome, lpTyped + 1);
    return 1;
  }
  if (lstrlen(lpTyped) >= cbPath) return 0;
  lstrcpy(lpPath, lpTyped);
  return 1;
}

BOOL VPMakeOwnMailbox(void) {
  HFILE hFile = OpenVPFile(WhoIAm, "vp", OF_CREATE_EXCL | OF_WRITE);
  if (hFile != HFILE_ERROR) return _lclose(hFile) == 0;
  return FileLastError() == EEXIST;
}

BOOL VPHasMailbox(LPCSTR lpUser) { return OpenVPFile(lpUser, "vp", OF_EXIST) != HFILE_ERROR; }

// ---------------------------------------------------------------------------
// The users of the mail directory
// ---------------------------------------------------------------------------
#define MAILBOX_SUFFIX ".vp"

// The users found so far. While fewer than nMax are kept they stand in
// lpNames as a max-heap (the greatest name at 0, each name no smaller than
// the two below it), so that a name past the nMax smallest costs one
// comparison and a name among them log nMax.
typedef struct tagUSERLIST {
  char (*lpNames)[USER_NAME_MAX + 1];  // the heap, nMax places
  int nMax;                            // places of lpNames
  int nFound;                          // matching users found, kept or not
  LPCSTR lpPrefix;                     // only names that begin with it count ("" all)
  int iPrefixLen;                      // its length
} USERLIST;

static void SwapNames(char *lpA, char *lpB) {
  char szTmp[USER_NAME_MAX + 1];
  lstrcpy(szTmp, lpA);
  lstrcpy(lpA, lpB);
  lstrcpy(lpB, szTmp);
}

// Moves the name at i of the heap of nHeap names down below every greater one.
static void SiftDown(char (*lpNames)[USER_NAME_MAX + 1], int nHeap, int i) {
  for (;;) {
    int iGreatest = i, iLeft = 2 * i + 1, iRight = 2 * i + 2;
    if (iLeft < nHeap && lstrcmp(lpNames[iLeft], lpNames[iGreatest]) > 0) iGreatest = iLeft;
    if (iRight < nHeap && lstrcmp(lpNames[iRight], lpNames[iGreatest]) > 0) iGreatest = iRight;
    if (iGreatest == i) return;
    SwapNames(lpNames[i], lpNames[iGreatest]);
    i = iGreatest;
  }
}

// Moves the name at i up above every smaller one.
static void SiftUp(char (*lpNames)[USER_NAME_MAX + 1], int i) {
  while (i > 0 && lstrcmp(lpNames[(i - 1) / 2], lpNames[i]) < 0) {
    SwapNames(lpNames[(i - 1) / 2], lpNames[i]);
    i = (i - 1) / 2;
  }
}

// Keeps lpUser when it is among the nMax smallest names found so far: in a
// free place, or in place of the greatest kept.
static void KeepSmallest(USERLIST *lpList, LPCSTR lpUser) {
  int nKept = lpList->nFound < lpList->nMax ? lpList->nFound : lpList->nMax;
  if (nKept < lpList->nMax) {
    lstrcpy(lpList->lpNames[nKept], lpUser);
    SiftUp(lpList->lpNames, nKept);
  } else if (nKept > 0 && lstrcmp(lpUser, lpList->lpNames[0]) < 0) {
    lstrcpy(lpList->lpNames[0], lpUser);
    SiftDown(lpList->lpNames, nKept, 0);
  }
}

// Turns the heap of nHeap names into ascending order in place.
static void SortHeap(char (*lpNames)[USER_NAME_MAX + 1], int nHeap) {
  for (int n = nHeap - 1; n > 0; n--) {
    SwapNames(lpNames[0], lpNames[n]);
    SiftDown(lpNames, n, 0);
  }
}

static void TakeUserEntry(LPCSTR lpName, LPVOID lpContext) {
  USERLIST *lpList = (USERLIST *)lpContext;
  int iBase = lstrlen(lpName) - (int)(sizeof MAILBOX_SUFFIX - 1);
  if (iBase < 1 || iBase > USER_NAME_MAX || lstrcmp(lpName + iBase, MAILBOX_SUFFIX) != 0) return;
  if (strncmp(lpName, lpList->lpPrefix, (size_t)lpList->iPrefixLen) != 0) return;
  char szUser[USER_NAME_MAX + 1];
  lstrcpyn(szUser, lpName, iBase + 1);
  if (lpList->iPrefixLen > iBase || !VPIsValidUserName(szUser)) return;
  KeepSmallest(lpList, szUser);
  lpList->nFound++;
}

int VPListUsers(char (*lpNames)[USER_NAME_MAX + 1], int nMax, LPCSTR lpPrefix) {
  VPClearFailure();
  char szDir[OFS_MAXPATHNAME];
  int iErr = 0;
  if (lpPrefix == NULL) lpPrefix = "";
  USERLIST list = {lpNames, nMax > 0 ? nMax : 0, 0, lpPrefix, lstrlen(lpPrefix)};
  if (!VPCheckShareMark()) return -1;
  if (VPReachMailDirectory(szDir, &iErr) && FileListDirectory(szDir, TakeUserEntry, &list) == 0) {
    SortHeap(list.lpNames, list.nFound < list.nMax ? list.nFound : list.nMax);
    return list.nFound;
  }
  wsprintf(VPErrorText, "cannot read the mail directory %s: %s", szDir, FileErrorText(iErr ? iErr : FileLastError()));
  VPFailure = VPFAIL_OTHER;
  return -1;
}

// ---------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------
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
