// Text helpers shared by the store and the front ends: user names, the
// recipient splitter, the date and clock texts and the message-list line.
#include "store/vputil.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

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

void SetTime(void) { lCurrentTime = (LONG)(DWORD)::time(nullptr); }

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

// Copies lpIn into lpOut (cbOut bytes) with every control character shown
// as a blank: a line break or tab that a file holds must not break the line.
static void CopyPrintable(LPSTR lpOut, LPCSTR lpIn, int cbOut) {
  int i = 0;
  for (; lpIn[i] && i < cbOut - 1; i++) lpOut[i] = ((BYTE)lpIn[i] < 32 || lpIn[i] == 127) ? ' ' : lpIn[i];
  lpOut[i] = 0;
}

BOOL VPIsPlainTitle(LPCSTR lpTitle) {
  for (; *lpTitle; lpTitle++)
    if ((BYTE)*lpTitle < 32 || *lpTitle == 127) return 0;
  return 1;
}

int VPFormatListLine(LPSTR lpLine, int iNumber, const MailMsg *lpMsg) {
  char szDate[20], szTime[20], szSender[sizeof lpMsg->sender], szTitle[sizeof lpMsg->title];
  CopyPrintable(szSender, lpMsg->sender, sizeof szSender);
  CopyPrintable(szTitle, lpMsg->title, sizeof szTitle);
  DWORD stamp = (DWORD)lpMsg->sendTime;
  const char *lpText = StampText(stamp);  // one conversion for both texts
  DateFromText(szDate, lpText);
  TimeFromText(szTime, lpText);
  LPCSTR lpFormat = lpMsg->state == STATE_NEW ? "N  %d.  %s  \t%s  %s \t%s" : "R  %d.  %s  \t%s  %s \t%s";
  return wsprintfN(lpLine, LIST_LINE_SIZE, lpFormat, iNumber, szSender, szTime, szDate, szTitle);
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

// "\" a user name "." and the longest extension of the user's own files
#define LONGEST_FILE_NAME (1 + USER_NAME_MAX + 1 + 7)

BOOL VPProbeMailDirectory(LPCSTR lpDir) {
  // A name of its own: a file planted at a fixed name (a link, a file of
  // another user) would be opened or removed by a probe that used it.
  unsigned long long ullRandom = ((unsigned long long)getpid() << 32) ^ (unsigned long long)time(NULL) ^
                                 (unsigned long long)clock() << 16;
  char szProbe[OFS_MAXPATHNAME];
  int iDir = lstrlen(lpDir);
  if (iDir + LONGEST_FILE_NAME >= OFS_MAXPATHNAME || iDir + 32 >= OFS_MAXPATHNAME) return 0;
  wsprintfN(szProbe, sizeof szProbe, "%s\\probe-%x%x.tmp", lpDir, (unsigned)(ullRandom >> 32), (unsigned)ullRandom);
  OFSTRUCT of;
  HFILE hFile = OpenFile(szProbe, &of, OF_CREATE_EXCL | OF_READWRITE | OF_MAILFILE);
  if (hFile == HFILE_ERROR) return 0;
  _lclose(hFile);
  OpenFile(szProbe, &of, OF_DELETE);
  return 1;
}

BOOL VPCheckMailDirectory(LPCSTR lpDir, LPCSTR lpUser, LPSTR lpAbsolute, LPSTR lpWhy, int cbWhy) {
  static const char BAD_DIRECTORY[] = "Bad mail directory path.";
  lpWhy[0] = 0;
  char szCwd[OFS_MAXPATHNAME];
  BOOL bRelative = lpDir[0] && lpDir[0] != '/' && lpDir[0] != '\\';
  if (bRelative && getcwd(szCwd, sizeof szCwd) && lstrlen(szCwd) + 1 + lstrlen(lpDir) < OFS_MAXPATHNAME)
    wsprintfN(lpAbsolute, OFS_MAXPATHNAME, "%s/%s", szCwd, lpDir);
  else
    lstrcpyn(lpAbsolute, lpDir, OFS_MAXPATHNAME);
  if (!VPProbeMailDirectory(lpAbsolute)) {
    wsprintfN(lpWhy, cbWhy, "%s", BAD_DIRECTORY);
    return 0;
  }
  SHARECHECK check;
  if (!VPCheckShare(lpAbsolute, lpUser, &check) && !check.iError) {
    wsprintfN(lpWhy, cbWhy, "%s Its file system does not keep an exclusive create exclusive, so the locks cannot keep "
              "stations apart (see veskmail-cli check-share).", BAD_DIRECTORY);
    return 0;
  }
  return 1;
}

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
