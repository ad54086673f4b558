// veskmail-cli: the one rule by which a text of a message, a name or a title
// is made fit for the terminal, each control character in a visible form.
#include "cli/cli.h"

#define C0_END 0x20      // C0 controls are the bytes below it
#define DEL_BYTE 0x7F    // DEL
#define C1_FIRST 0x80    // C1 controls: U+0080..U+009F, and lone bytes of those values
#define C1_LAST 0x9F
#define CARET_OFFSET 0x40  // ^@ is the caret form of 0x00, ^_ of 0x1F
#define UTF8_C1_LEAD 0xC2  // the first byte of U+0080..U+00BF in UTF-8

// The bytes of the UTF-8 character at p (cb bytes left), or 0 when no
// valid one starts there (a stray continuation byte, a bad or cut sequence,
// an overlong form, a surrogate, past U+10FFFF).
static size_t Utf8Length(const unsigned char *p, size_t cb) {
  unsigned char b = p[0];
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  if (b < 0xC2 || b > 0xF4 || cb < n) return 0;
  // The range of the second byte: narrower after E0, ED, F0 and F4.
  unsigned char lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

// Writes the caret form of the C0 control or DEL c ("^[", "^?") at q.
static char *PutCaret(char *q, unsigned char c) {
  *q++ = '^';
  *q++ = c == DEL_BYTE ? '?' : (char)(c + CARET_OFFSET);
  return q;
}

size_t ShowControls(char *lpOut, const char *lpIn, size_t cb, BOOL bText) {
  const unsigned char *p = (const unsigned char *)lpIn, *pEnd = p + cb;
  char *q = lpOut;
  while (p < pEnd) {
    unsigned char c = *p;
    if (c >= C0_END && c < DEL_BYTE) {
      *q++ = (char)*p++;
    } else if (bText && (c == '\n' || c == '\t')) {
      *q++ = (char)*p++;
    } else if (bText && c == '\r' && p + 1 < pEnd && p[1] == '\n') {
      *q++ = '\n';  // a CR LF line end is printed as this system's line end
      p += 2;
    } else if (c < C0_END || c == DEL_BYTE) {
      q = PutCaret(q, c);
      p++;
    } else {
      size_t n = Utf8Length(p, (size_t)(pEnd - p));
      unsigned char code = n == 2 && c == UTF8_C1_LEAD ? p[1] : n == 0 ? c : 0;
      if (code >= C1_FIRST && code <= C1_LAST) {
        *q++ = 'M', *q++ = '-';  // cat -v's form: "M-" and the caret form of the C0 counterpart
        q = PutCaret(q, (unsigned char)(code - C1_FIRST));
      } else {
        for (size_t i = 0; i < (n ? n : 1); i++) *q++ = (char)p[i];  // a character, or a byte that acts on nothing
      }
      p += n ? n : 1;
    }
  }
  return (size_t)(q - lpOut);
}

std::string ShownText(const char *lpIn, size_t cb, BOOL bText) {
  std::string out(cb * SHOWN_GROWTH_MAX, 0);
  out.resize(ShowControls(out.data(), lpIn, cb, bText));
  return out;
}
