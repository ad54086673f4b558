// A message text as a text file of this system, and the path typed for it.
#include "store/savetext.h"

#include "store/vputil.h"

#include <cstdlib>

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
