// The message-list line of a record, built piece by piece (a list may hold
// a million), and the check that a message is the one a line showed.
#include "store/listline.h"

#include "store/vputil.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define NEW_MARK "N  "   // a line's first three bytes: a new message's...
#define READ_MARK "R  "  // ...or one opened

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

#define TIME_AND_DATE_WIDTH 26  // "14:03:22  Tue Mar 05, 1991"

// The clock and date texts of a list line, cut out of one local-time text.
static char *PutTimeAndDate(char *p, DWORD dwStamp) {
  const char *lpText = StampText(dwStamp);
  if (!lpText) return PutText(p, "??:??:??  ??? ??? ??, ????", TIME_AND_DATE_WIDTH);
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
  p = PutText(p, lpMsg->state == STATE_NEW ? NEW_MARK : READ_MARK, 3);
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

BOOL VPListLineIsNew(LPCSTR lpLine) { return lpLine[0] == NEW_MARK[0] && lpLine[1] == ' '; }

void VPMarkListLineRead(LPSTR lpLine) {
  if (VPListLineIsNew(lpLine)) lpLine[0] = READ_MARK[0];
}

// Where the number's '.' and the first tab after it stand in the line's
// first LINE_HEAD bytes, found at once; 0 when the line is shorter or they
// are not there. A filter asks this of every line of a long list.
#define LINE_HEAD 32  // "N  " + a 10-digit number + ".  " + 8 letters + "  \t" fit, and every line is longer
static BOOL FindHeadMarks(LPCSTR lpLine, int cbLine, int *lpiDot, int *lpiTab) {
#if defined(__SSE2__)
  if (cbLine < LINE_HEAD) return 0;
  __m128i lo = _mm_loadu_si128((const __m128i *)lpLine), hi = _mm_loadu_si128((const __m128i *)(lpLine + 16));
  unsigned dots = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(lo, _mm_set1_epi8('.'))) |
                  (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(hi, _mm_set1_epi8('.'))) << 16;
  unsigned tabs = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(lo, _mm_set1_epi8('\t'))) |
                  (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(hi, _mm_set1_epi8('\t'))) << 16;
  if (!dots) return 0;
  *lpiDot = std::countr_zero(dots);
  tabs &= ~((2u << *lpiDot) - 1);  // the tabs past the dot
  if (!tabs) return 0;
  *lpiTab = std::countr_zero(tabs);
  return 1;
#else
  LPCSTR lpDot = (LPCSTR)memchr(lpLine, '.', (size_t)cbLine);
  LPCSTR lpTab = lpDot ? (LPCSTR)memchr(lpDot, '\t', (size_t)(lpLine + cbLine - lpDot)) : NULL;
  if (!lpTab) return 0;
  *lpiDot = (int)(lpDot - lpLine);
  *lpiTab = (int)(lpTab - lpLine);
  return 1;
#endif
}

BOOL VPListLineFields(LPCSTR lpLine, int cbLine, LPCSTR *lplpSender, int *lpcbSender, LPCSTR *lplpTitle,
                      int *lpcbTitle) {
  // "N  1.  alice  \t14:03:22  Tue Mar 05, 1991 \tLunch": the sender runs from
  // past the number's ".  " to the blanks before the first tab, the title
  // from the second tab to the end. Neither holds a tab: the line shows
  // their control characters as blanks.
  int iDot, iTab1;
  if (!FindHeadMarks(lpLine, cbLine, &iDot, &iTab1) || iTab1 - iDot < 5) return 0;
  LPCSTR lpEnd = lpLine + cbLine, lpTab1 = lpLine + iTab1;
  // The time and date between the tabs have one width (and a blank after
  // them) in every line the store makes.
  const int TAB_TO_TAB = TIME_AND_DATE_WIDTH + 2;
  LPCSTR lpTab2 = lpEnd - lpTab1 > TAB_TO_TAB && lpTab1[TAB_TO_TAB] == '\t'
                      ? lpTab1 + TAB_TO_TAB
                      : (LPCSTR)memchr(lpTab1 + 1, '\t', (size_t)(lpEnd - lpTab1 - 1));
  if (!lpTab2) return 0;
  *lplpSender = lpLine + iDot + 3;
  *lpcbSender = (int)(lpTab1 - 2 - *lplpSender);
  *lplpTitle = lpTab2 + 1;
  *lpcbTitle = (int)(lpEnd - *lplpTitle);
  return 1;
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

// A text being made in a buffer of cbOut bytes (the zero included): what
// does not fit is left out, from a whole character on.
typedef struct tagTEXTOUT {
  LPSTR lpOut;  // the buffer
  int cbOut;    // its size
  int n;        // bytes stored
  BOOL bFull;   // something was left out: nothing more goes in
} TEXTOUT;

static void PutOut(TEXTOUT *lpText, LPCSTR lpBytes, int cb) {
  if (lpText->bFull || cb <= 0) return;
  int iRoom = lpText->cbOut - 1 - lpText->n;
  if (cb > iRoom) {
    cb = iRoom;
    while (cb > 0 && ((BYTE)lpBytes[cb] & 0xC0) == 0x80) cb--;  // back to the start of the character cut
    lpText->bFull = 1;
  }
  memcpy(lpText->lpOut + lpText->n, lpBytes, (size_t)cb);
  lpText->n += cb;
}

static void PutOutText(TEXTOUT *lpText, LPCSTR lpString) { PutOut(lpText, lpString, lstrlen(lpString)); }

static BOOL IsBlank(char c) { return c == ' ' || c == '\t'; }

// lpBytes with each tab a blank; with bSqueeze each run of blanks one, and
// none at the end.
static void PutOutBlanked(TEXTOUT *lpText, LPCSTR lpBytes, int cb, BOOL bSqueeze) {
  for (int i = 0; i < cb;) {
    int j = i;
    while (j < cb && !IsBlank(lpBytes[j])) j++;
    PutOut(lpText, lpBytes + i, j - i);  // a run of characters goes in whole or cut as one
    for (i = j; i < cb && IsBlank(lpBytes[i]); i++)
      if (!bSqueeze) PutOut(lpText, " ", 1);
    if (bSqueeze && i > j && i < cb) PutOut(lpText, " ", 1);
  }
}

int VPListLineSentence(LPCSTR lpLine, int cbLine, LPSTR lpOut, int cbOut) {
  TEXTOUT text = {lpOut, cbOut, 0, 0};
  LPCSTR lpSender, lpTitle;
  int cbSender, cbTitle;
  if (cbLine == (int)sizeof END_OF_MAIL_LINE - 1 && memcmp(lpLine, END_OF_MAIL_LINE, (size_t)cbLine) == 0) {
    PutOutText(&text, "End of mail");
  } else if (!VPListLineFields(lpLine, cbLine, &lpSender, &cbSender, &lpTitle, &cbTitle) ||
             lpSender - 3 < lpLine + sizeof NEW_MARK - 1) {  // no number after a mark
    PutOutBlanked(&text, lpLine, cbLine, 0);
  } else {
    // "N  1.  bob  \t14:03:22  Tue Mar 05, 1991 \tLunch": the number runs
    // from past the mark to its '.', the time and date between the tabs.
    LPCSTR lpNumber = lpLine + sizeof NEW_MARK - 1, lpDot = lpSender - 3;
    LPCSTR lpTime = lpSender + cbSender + 3, lpTimeEnd = lpTitle - 1;
    PutOutText(&text, VPListLineIsNew(lpLine) ? "New message " : "Message ");
    PutOut(&text, lpNumber, (int)(lpDot - lpNumber));
    PutOutText(&text, " from ");
    PutOut(&text, lpSender, cbSender);
    PutOutText(&text, ", ");
    PutOutBlanked(&text, lpTime, (int)(lpTimeEnd - lpTime), 1);
    if (cbTitle > 0) PutOutText(&text, ": ");
    PutOut(&text, lpTitle, cbTitle);
  }
  lpOut[text.n] = 0;
  return text.n;
}
