// The word search of the find bar and of the client's list: queries made
// of the words typed, and a search for each word that ignores case.
#include "store/find.h"

#include "store/vputil.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const DWORD NOT_UTF8 = 0xFFFFFFFF;  // a byte that starts no UTF-8 character: compared as it is

// The character at p (before lpEnd) and its length in *lpcb; NOT_UTF8 and
// 1 for a byte that is not the start of a whole, shortest UTF-8 sequence.
DWORD DecodeChar(const unsigned char *p, const unsigned char *lpEnd, int *lpcb) {
  *lpcb = 1;
  unsigned c = p[0];
  if (c < 0x80) return c;
  int n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (c >= 0xF5 || n == 0 || lpEnd - p < n) return NOT_UTF8;
  DWORD dw = c & (0x7F >> n);
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return NOT_UTF8;
    dw = dw << 6 | (p[i] & 0x3F);
  }
  static const DWORD SHORTEST[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (dw < SHORTEST[n] || dw > 0x10FFFF || (dw >= 0xD800 && dw <= 0xDFFF)) return NOT_UTF8;
  *lpcb = n;
  return dw;
}

// Writes dwChar as UTF-8 at p. Returns its length.
int EncodeChar(DWORD dwChar, char *p) {
  if (dwChar < 0x80) {
    p[0] = (char)dwChar;
    return 1;
  }
  int n = dwChar < 0x800 ? 2 : dwChar < 0x10000 ? 3 : 4;
  static const unsigned char LEAD[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (int i = n - 1; i > 0; i--, dwChar >>= 6) p[i] = (char)(0x80 | (dwChar & 0x3F));
  p[0] = (char)(LEAD[n] | dwChar);
  return n;
}

// The form two characters share when they differ by case only: the lower
// case of the upper, so that final sigma and sigma (ς, σ: both Σ) are one.
DWORD FoldChar(DWORD dwChar) { return CharLowerCode(CharUpperCode(dwChar)); }

BOOL IsSeparator(unsigned char c) { return c <= ' ' || c == 0x7F; }

// 1 if the lowered word at lpWord (cbWord bytes) stands at p, before lpEnd.
BOOL WordStandsAt(const unsigned char *p, const unsigned char *lpEnd, const unsigned char *lpWord, int cbWord) {
  const unsigned char *w = lpWord, *lpWordEnd = lpWord + cbWord;
  while (w < lpWordEnd) {
    if (p >= lpEnd) return 0;
    if (*p < 0x80 && *w < 0x80) {  // the common case, without a call
      unsigned char c = *p >= 'A' && *p <= 'Z' ? (unsigned char)(*p + ('a' - 'A')) : *p;
      if (c != *w) return 0;
      p++, w++;
      continue;
    }
    int cbHay, cbWordChar;
    DWORD dwHay = DecodeChar(p, lpEnd, &cbHay), dwWord = DecodeChar(w, lpWordEnd, &cbWordChar);
    if (dwHay == NOT_UTF8 || dwWord == NOT_UTF8 ? *p != *w : FoldChar(dwHay) != dwWord) return 0;
    p += cbHay, w += cbWordChar;
  }
  return 1;
}

// The first bytes that a match of the word can start with: those of its
// first character's lower and upper case (the same byte twice when one).
void FirstBytes(const unsigned char *lpWord, int cbWord, unsigned char *lpLower, unsigned char *lpUpper) {
  if (lpWord[0] < 0x80) {  // the common case, without a call
    *lpLower = lpWord[0];
    *lpUpper = lpWord[0] >= 'a' && lpWord[0] <= 'z' ? (unsigned char)(lpWord[0] - ('a' - 'A')) : lpWord[0];
    return;
  }
  int cb;
  DWORD dw = DecodeChar(lpWord, lpWord + cbWord, &cb);
  *lpLower = *lpUpper = lpWord[0];
  if (dw == NOT_UTF8) return;
  char szUpper[4];
  EncodeChar(CharUpperCode(dw), szUpper);
  *lpUpper = (unsigned char)szUpper[0];
}

// What a match of a word must begin with: one of two bytes, and when the
// word's first two characters are ASCII, one of two bytes after it (their
// lower and upper case).
typedef struct tagWORDSTART {
  unsigned char a, b;    // the first byte: either
  BOOL bSecond;          // the second byte is checked too
  unsigned char c, d;    // the second byte: either
} WORDSTART;

void TakeWordStart(const unsigned char *lpWord, int cbWord, WORDSTART *lpStart) {
  FirstBytes(lpWord, cbWord, &lpStart->a, &lpStart->b);
  lpStart->bSecond = cbWord >= 2 && lpWord[0] < 0x80 && lpWord[1] < 0x80;
  if (lpStart->bSecond) FirstBytes(lpWord + 1, cbWord - 1, &lpStart->c, &lpStart->d);
}

#if defined(__SSE2__)
// Of the sixteen places from p (p + 16 still within the bytes), those where
// a match can begin, one bit each.
unsigned CandidatesAt(const unsigned char *p, const WORDSTART *lpStart) {
  __m128i v = _mm_loadu_si128((const __m128i *)p);
  __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8((char)lpStart->a)),
                           _mm_cmpeq_epi8(v, _mm_set1_epi8((char)lpStart->b)));
  if (lpStart->bSecond) {
    __m128i v1 = _mm_loadu_si128((const __m128i *)(p + 1));
    m = _mm_and_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8((char)lpStart->c)),
                                      _mm_cmpeq_epi8(v1, _mm_set1_epi8((char)lpStart->d))));
  }
  return (unsigned)_mm_movemask_epi8(m);
}
#endif

// The first place at or past p, before lpEnd, where a match of the word
// can begin; NULL when there is none. Sixteen places at a time, each asked
// for its first and second byte at once: a first letter alone turns up
// every few bytes of a text.
const unsigned char *NextCandidate(const unsigned char *p, const unsigned char *lpEnd, const WORDSTART *lpStart) {
#if defined(__SSE2__)
  if (lpEnd - p >= 17) {
    for (; lpEnd - p >= 17; p += 16) {
      unsigned bits = CandidatesAt(p, lpStart);
      if (bits) return p + std::countr_zero(bits);
    }
    // Fewer than 17 bytes are left: the sixteen places that end one short
    // of the end (each has a byte after it), those already asked left out,
    // then the last byte.
    const unsigned char *q = lpEnd - 17;
    unsigned bits = CandidatesAt(q, lpStart) & (~0u << (p - q));
    if (bits) return q + std::countr_zero(bits);
    p = lpEnd - 1;
  }
#endif
  for (; p < lpEnd; p++) {
    if (*p != lpStart->a && *p != lpStart->b) continue;
    if (!lpStart->bSecond || (p + 1 < lpEnd && (p[1] == lpStart->c || p[1] == lpStart->d))) return p;
  }
  return NULL;
}

BOOL WordInAny(LPCSTR lpWord, int cbWord, LPCSTR *lplpFields, const LONG *lpcbFields, int nFields) {
  for (int i = 0; i < nFields; i++)
    if (lplpFields[i] && VPFindWord(lplpFields[i], lpcbFields[i], lpWord, cbWord)) return 1;
  return 0;
}

// The words of a query lie one after another, each ending at its zero.
BOOL MatchesFields(const FINDQUERY *lpQuery, LPCSTR *lplpFields, const LONG *lpcbFields, int nFields) {
  if (lpQuery->bUnmatchable) return 0;
  for (int i = 0; i < lpQuery->cbWords;) {
    LPCSTR lpWord = lpQuery->szWords + i;
    int cbWord = lstrlen(lpWord);
    if (!WordInAny(lpWord, cbWord, lplpFields, lpcbFields, nFields)) return 0;
    i += cbWord + 1;
  }
  return 1;
}

// Adds the lowered word at p (cb bytes) to the query, unless it holds it.
// 0 when it does not fit.
BOOL AddWord(FINDQUERY *lpQuery, const unsigned char *p, int cb) {
  char szLowered[4 * 64];  // a piece of the word at a time: a character lowers to at most 4 bytes
  int iStart = lpQuery->cbWords, iAt = iStart;
  const unsigned char *lpEnd = p + cb;
  while (p < lpEnd) {
    int n = 0;
    while (p < lpEnd && n <= (int)sizeof szLowered - 4) {
      int cbChar;
      DWORD dw = DecodeChar(p, lpEnd, &cbChar);
      if (dw == NOT_UTF8) szLowered[n++] = (char)*p;
      else n += EncodeChar(FoldChar(dw), szLowered + n);
      p += cbChar;
    }
    if (iAt + n + 1 > FIND_QUERY_SIZE) return 0;
    memcpy(lpQuery->szWords + iAt, szLowered, (size_t)n);
    iAt += n;
  }
  lpQuery->szWords[iAt] = 0;
  for (int i = 0; i < iStart;) {  // a word given before is not kept twice
    int cbOld = lstrlen(lpQuery->szWords + i);
    if (cbOld == iAt - iStart && memcmp(lpQuery->szWords + i, lpQuery->szWords + iStart, (size_t)cbOld) == 0) return 1;
    i += cbOld + 1;
  }
  lpQuery->cbWords = iAt + 1;
  lpQuery->nWords++;
  return 1;
}

}  // namespace

LPCSTR VPFindWord(LPCSTR lpHay, LONG cbHay, LPCSTR lpWord, int cbWord) {
  if (cbWord <= 0) return lpHay;
  const unsigned char *p = (const unsigned char *)lpHay, *lpEnd = p + (cbHay > 0 ? cbHay : 0);
  const unsigned char *w = (const unsigned char *)lpWord;
  WORDSTART start;
  TakeWordStart(w, cbWord, &start);
  while (p < lpEnd) {
    const unsigned char *lpAt = NextCandidate(p, lpEnd, &start);
    if (!lpAt) return NULL;
    if (WordStandsAt(lpAt, lpEnd, w, cbWord)) return (LPCSTR)lpAt;
    p = lpAt + 1;
  }
  return NULL;
}

int VPMakeFindQuery(FINDQUERY *lpQuery, LPCSTR lpTyped, BOOL bTexts) {
  lpQuery->bTexts = bTexts;
  lpQuery->nWords = 0;
  lpQuery->bUnmatchable = 0;
  lpQuery->cbWords = 0;
  lpQuery->szWords[0] = 0;
  const unsigned char *p = (const unsigned char *)(lpTyped ? lpTyped : "");
  while (*p) {
    while (*p && IsSeparator(*p)) p++;
    const unsigned char *lpStart = p;
    while (*p && !IsSeparator(*p)) p++;
    if (p > lpStart && !AddWord(lpQuery, lpStart, (int)(p - lpStart))) {
      lpQuery->bUnmatchable = 1;
      lpQuery->nWords++;
      break;
    }
  }
  return lpQuery->nWords;
}

BOOL VPMessageMatches(const FINDQUERY *lpQuery, LPCSTR lpSender, int cbSender, LPCSTR lpTitle, int cbTitle,
                      LPCSTR lpText, LONG cbText) {
  LPCSTR fields[3] = {lpSender, lpTitle, lpQuery->bTexts ? lpText : NULL};
  const LONG cb[3] = {cbSender, cbTitle, cbText};
  return MatchesFields(lpQuery, fields, cb, 3);
}

BOOL VPListLineMatches(const FINDQUERY *lpQuery, LPCSTR lpLine, int cbLine) {
  if (lpQuery->nWords == 0) return 1;
  if (lpQuery->bUnmatchable) return 0;
  LPCSTR lpSender, lpTitle;
  int cbSender, cbTitle;
  if (!VPListLineFields(lpLine, cbLine, &lpSender, &cbSender, &lpTitle, &cbTitle)) return 0;
  // Each word is looked for once from the sender to the line's end: no word
  // holds a blank, so a word found there lies within one column, and one
  // found in the time and date (day and month names) is looked for again
  // from the title on. A search per field would set out twice as often.
  LPCSTR lpSenderEnd = lpSender + cbSender, lpEnd = lpTitle + cbTitle;
  for (int i = 0; i < lpQuery->cbWords;) {
    LPCSTR lpWord = lpQuery->szWords + i;
    int cbWord = lstrlen(lpWord);
    LPCSTR lpAt = VPFindWord(lpSender, (LONG)(lpEnd - lpSender), lpWord, cbWord);
    if (lpAt && lpAt >= lpSenderEnd && lpAt < lpTitle) lpAt = VPFindWord(lpTitle, cbTitle, lpWord, cbWord);
    if (!lpAt) return 0;
    i += cbWord + 1;
  }
  return 1;
}

BOOL VPQueryNarrows(const FINDQUERY *lpNarrower, const FINDQUERY *lpWider) {
  if (lpNarrower->bTexts != lpWider->bTexts || lpWider->bUnmatchable) return 0;
  if (lpNarrower->bUnmatchable) return 1;
  for (int i = 0; i < lpWider->cbWords;) {
    LPCSTR lpWord = lpWider->szWords + i;
    int cbWord = lstrlen(lpWord);
    BOOL bWithin = 0;
    for (int j = 0; j < lpNarrower->cbWords && !bWithin;) {
      LPCSTR lpNarrow = lpNarrower->szWords + j;
      int cbNarrow = lstrlen(lpNarrow);
      bWithin = VPFindWord(lpNarrow, cbNarrow, lpWord, cbWord) != NULL;
      j += cbNarrow + 1;
    }
    if (!bWithin) return 0;
    i += cbWord + 1;
  }
  return 1;
}
