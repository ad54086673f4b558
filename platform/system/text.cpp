// Bounded formatting and the plain string helpers of the layer.
#include "platform/system/system.h"

#include <cstring>

#include <locale.h>
#include <wctype.h>

namespace {

const size_t MAX_SPEC = 32;  // a conversion with its flags, width and precision ("%-08.3d")

// The output so far: never more than cbOut - 1 characters, always terminated.
struct Output {
  char *lpOut;
  size_t cbOut;
  size_t cbUsed;
  size_t Room() const { return cbOut - cbUsed; }
};

void AppendText(Output &out, const char *lpText, size_t cbText) {
  size_t cbCopy = cbText < out.Room() - 1 ? cbText : out.Room() - 1;
  std::memcpy(out.lpOut + out.cbUsed, lpText, cbCopy);
  out.cbUsed += cbCopy;
  out.lpOut[out.cbUsed] = '\0';
}

// Formats one argument with lpSpec (a printf conversion without length
// modifier) into the room left.
template <typename T>
void AppendValue(Output &out, const char *lpSpec, T value) {
  int iLen = std::snprintf(out.lpOut + out.cbUsed, out.Room(), lpSpec, value);
  if (iLen < 0) {
    out.lpOut[out.cbUsed] = '\0';
    return;
  }
  out.cbUsed += static_cast<size_t>(iLen) < out.Room() ? static_cast<size_t>(iLen) : out.Room() - 1;
}

// "%s" and "%d" with no flags fill every list line; they are done here
// rather than through snprintf, which costs more than the rest of the line.
void AppendString(Output &out, const char *lpText) {
  if (!lpText) lpText = "(null)";
  AppendText(out, lpText, std::strlen(lpText));
}

void AppendDecimal(Output &out, int iValue) {
  char szDigits[12];
  char *p = szDigits + sizeof szDigits;
  unsigned u = iValue < 0 ? 0u - static_cast<unsigned>(iValue) : static_cast<unsigned>(iValue);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (iValue < 0) *--p = '-';
  AppendText(out, p, static_cast<size_t>(szDigits + sizeof szDigits - p));
}

// Copies the conversion at lpFmt ('%' already seen at lpFmt[-1]) into lpSpec
// and returns the pointer to its conversion letter. LONG and DWORD are 32
// bits, so "%ld" takes an int-sized argument, never a 64-bit long: a single
// 'l' or 'h' is dropped. "ll" takes a 64-bit argument (FILEOFF) and stays:
// *lpbWide is then set.
const char *ReadSpec(const char *lpFmt, char *lpSpec, bool *lpbWide) {
  size_t n = 0;
  int nL = 0;
  lpSpec[n++] = '%';
  while (*lpFmt && std::strchr("-+ #0123456789.lh", *lpFmt)) {
    if (*lpFmt == 'l') nL++;
    else if (*lpFmt != 'h' && n < MAX_SPEC - 4) lpSpec[n++] = *lpFmt;
    lpFmt++;
  }
  *lpbWide = nL >= 2;
  if (*lpbWide) lpSpec[n++] = 'l', lpSpec[n++] = 'l';
  lpSpec[n++] = *lpFmt;
  lpSpec[n] = '\0';
  return lpFmt;
}

}  // namespace

int wvsprintfN(LPSTR lpOut, size_t cbOut, LPCSTR lpFmt, va_list args) {
  if (!lpOut || cbOut == 0) return 0;
  Output out{lpOut, cbOut, 0};
  lpOut[0] = '\0';
  if (!lpFmt) return 0;
  while (*lpFmt && out.Room() > 1) {
    const char *lpPercent = std::strchr(lpFmt, '%');
    if (!lpPercent) {
      AppendText(out, lpFmt, std::strlen(lpFmt));
      break;
    }
    AppendText(out, lpFmt, static_cast<size_t>(lpPercent - lpFmt));
    if (lpPercent[1] == 's' || lpPercent[1] == 'd') {
      if (lpPercent[1] == 's') AppendString(out, va_arg(args, const char *));
      else AppendDecimal(out, va_arg(args, int));
      lpFmt = lpPercent + 2;
      continue;
    }
    char szSpec[MAX_SPEC];
    bool bWide = false;
    const char *lpConv = ReadSpec(lpPercent + 1, szSpec, &bWide);
    switch (*lpConv) {
      case 'd': case 'i': case 'c':
        if (bWide) AppendValue(out, szSpec, va_arg(args, long long));
        else AppendValue(out, szSpec, va_arg(args, int));
        break;
      case 'u': case 'x': case 'X':
        if (bWide) AppendValue(out, szSpec, va_arg(args, unsigned long long));
        else AppendValue(out, szSpec, va_arg(args, unsigned int));
        break;
      case 's':
        AppendValue(out, szSpec, va_arg(args, const char *));
        break;
      case '%':
        AppendText(out, "%", 1);
        break;
      case '\0':  // a lone '%' at the end is dropped
        return static_cast<int>(out.cbUsed);
      default:  // an unknown conversion is copied as it stands
        AppendText(out, lpPercent, static_cast<size_t>(lpConv + 1 - lpPercent));
        break;
    }
    lpFmt = lpConv + 1;
  }
  return static_cast<int>(out.cbUsed);
}

int wsprintfN(LPSTR lpOut, size_t cbOut, LPCSTR lpFmt, ...) {
  va_list args;
  va_start(args, lpFmt);
  int iLen = wvsprintfN(lpOut, cbOut, lpFmt, args);
  va_end(args);
  return iLen;
}

int lstrlen(LPCSTR lpString) {
  return lpString ? static_cast<int>(std::strlen(lpString)) : 0;
}

int lstrcmp(LPCSTR lpString1, LPCSTR lpString2) {
  return std::strcmp(lpString1 ? lpString1 : "", lpString2 ? lpString2 : "");
}

LPSTR lstrcpy(LPSTR lpDest, LPCSTR lpSrc) {
  return std::strcpy(lpDest, lpSrc);
}

LPSTR lstrcat(LPSTR lpDest, LPCSTR lpSrc) {
  return std::strcat(lpDest, lpSrc);
}

LPSTR lstrcpyn(LPSTR lpDest, LPCSTR lpSrc, int iMaxLength) {
  if (iMaxLength <= 0) return lpDest;
  int i = 0;
  for (; i < iMaxLength - 1 && lpSrc[i]; i++) lpDest[i] = lpSrc[i];
  lpDest[i] = '\0';
  return lpDest;
}

namespace {

// The locale whose tables give the case of characters past ASCII, made once;
// (locale_t)0 when the system has none.
locale_t CaseLocale(void) {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  return locale;
}

}  // namespace

DWORD CharLowerCode(DWORD dwChar) {
  if (dwChar < 0x80) return dwChar >= 'A' && dwChar <= 'Z' ? dwChar + ('a' - 'A') : dwChar;
  locale_t locale = CaseLocale();
  return locale ? (DWORD)towlower_l((wint_t)dwChar, locale) : dwChar;
}

DWORD CharUpperCode(DWORD dwChar) {
  if (dwChar < 0x80) return dwChar >= 'a' && dwChar <= 'z' ? dwChar - ('a' - 'A') : dwChar;
  locale_t locale = CaseLocale();
  return locale ? (DWORD)towupper_l((wint_t)dwChar, locale) : dwChar;
}
