// What the mail directory's file system guarantees: the exclusive create
// that the locks stand on, renames and appends seen at once, and the
// server's clock next to this station's; and the new-mail check's look at a
// mailbox.
#include "store/vputil.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/random.h>

// Creates the probe exclusively twice through two opens: the second must be
// refused as "exists". Returns 1 when it was, 0 when both opens created it
// (or the first failed: *lpiErr tells why).
static BOOL SecondCreateRefused(LPCSTR lpUser, int *lpiErr) {
  char szExt[UNIQUE_EXT_SIZE];
  VPUniqueExtension(szExt, "excl");
  *lpiErr = 0;
  HFILE hFirst = OpenVPFile(lpUser, szExt, OF_CREATE_EXCL | OF_WRITE);
  if (hFirst == HFILE_ERROR) {
    *lpiErr = FileLastError();
    return 0;
  }
  HFILE hSecond = OpenVPFile(lpUser, szExt, OF_CREATE_EXCL | OF_WRITE);
  BOOL bRefused = hSecond == HFILE_ERROR && FileLastError() == EEXIST;
  if (hSecond != HFILE_ERROR) _lclose(hSecond);
  _lclose(hFirst);
  OpenVPFile(lpUser, szExt, OF_DELETE);
  return bRefused;
}

// Writes lpText into a new probe file at ext. Returns 1 when written.
static BOOL WriteProbe(LPCSTR lpUser, LPCSTR lpExt, LPCSTR lpText) {
  HFILE hFile = OpenVPFile(lpUser, lpExt, OF_CREATE_EXCL | OF_WRITE);
  if (hFile == HFILE_ERROR) return 0;
  BOOL bOk = _lwrite(hFile, lpText, (UINT)lstrlen(lpText)) == (UINT)lstrlen(lpText);
  return _lclose(hFile) == 0 && bOk;
}

// 1 if a fresh open of ext reads exactly lpText.
static BOOL ProbeReads(LPCSTR lpUser, LPCSTR lpExt, LPCSTR lpText) {
  char szGot[32] = "";
  HFILE hFile = OpenVPFile(lpUser, lpExt, OF_READ);
  if (hFile == HFILE_ERROR) return 0;
  UINT got = _lread(hFile, szGot, sizeof szGot - 1);
  _lclose(hFile);
  return got == (UINT)lstrlen(lpText) && memcmp(szGot, lpText, got) == 0;
}

// A rename over an existing file, then an append through another handle:
// each must be what the next fresh open reads.
static void CheckRenameAndAppend(LPCSTR lpUser, SHARECHECK *lpCheck) {
  char szTarget[UNIQUE_EXT_SIZE], szSource[UNIQUE_EXT_SIZE], szTargetPath[OFS_MAXPATHNAME], szSourcePath[OFS_MAXPATHNAME];
  VPUniqueExtension(szTarget, "ren");
  VPUniqueExtension(szSource, "new");
  if (!WriteProbe(lpUser, szTarget, "old") || !WriteProbe(lpUser, szSource, "new") ||
      !VPBuildPath(szTargetPath, lpUser, szTarget) || !VPBuildPath(szSourcePath, lpUser, szSource)) {
    lpCheck->iError = FileLastError();
  } else {
    lpCheck->bRenameSeen = ProbeReads(lpUser, szTarget, "old") && FileRename(szSourcePath, szTargetPath) == 0 &&
                           ProbeReads(lpUser, szTarget, "new");
    HFILE hFile = OpenVPFile(lpUser, szTarget, OF_READWRITE | OF_FRESHSIZE);  // as a delivery appends
    if (hFile != HFILE_ERROR) {
      _llseek(hFile, 0, 2);
      _lwrite(hFile, "+", 1);
      BOOL bClosed = _lclose(hFile) == 0;
      lpCheck->bAppendSeen = bClosed && ProbeReads(lpUser, szTarget, "new+");
    }
  }
  OpenVPFile(lpUser, szTarget, OF_DELETE);
  OpenVPFile(lpUser, szSource, OF_DELETE);
}

// The server's clock minus this station's, read off a probe just written.
static void CheckClock(LPCSTR lpUser, SHARECHECK *lpCheck) {
  char szExt[UNIQUE_EXT_SIZE];
  VPUniqueExtension(szExt, "clock");
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  long long llBefore = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
  HFILE hFile = OpenVPFile(lpUser, szExt, OF_CREATE_EXCL | OF_WRITE);
  FILEINFO info;
  if (hFile != HFILE_ERROR && _lwrite(hFile, "t", 1) == 1 && FileCommit(hFile) == 0 && FileInfoOf(hFile, &info) == 0) {
    clock_gettime(CLOCK_REALTIME, &ts);
    long long llAfter = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
    lpCheck->llClockSkewMs = (info.llMtimeNs - (llBefore + llAfter) / 2) / 1000000LL;
    lpCheck->bClockRead = 1;
  }
  if (hFile != HFILE_ERROR) _lclose(hFile);
  OpenVPFile(lpUser, szExt, OF_DELETE);
}

BOOL VPCheckShare(LPCSTR lpDir, LPCSTR lpUser, SHARECHECK *lpCheck) {
  memset(lpCheck, 0, sizeof *lpCheck);
  VPBeginInDirectory(lpUser, lpDir);
  lpCheck->bExclusive = SecondCreateRefused(lpUser, &lpCheck->iError);
  if (!lpCheck->iError) {
    CheckRenameAndAppend(lpUser, lpCheck);
    CheckClock(lpUser, lpCheck);
  }
  VPEndInDirectory(lpUser);
  return lpCheck->bExclusive;
}

// The directory whose exclusive create was last checked, and the answer.
static char szCheckedDir[OFS_MAXPATHNAME];
static BOOL bCheckedExclusive;

BOOL VPShareKeepsLocks(LPCSTR lpUser) {
  char szPath[OFS_MAXPATHNAME];
  if (!VPBuildPath(szPath, lpUser, "lck")) return 1;  // the operation fails on its own, with its own words
  *strrchr(szPath, '\\') = 0;  // the directory alone: one check serves every mailbox in it
  if (szCheckedDir[0] && lstrcmp(szCheckedDir, szPath) == 0) return bCheckedExclusive;
  int iErr;
  bCheckedExclusive = SecondCreateRefused(lpUser, &iErr) || iErr != 0;  // a probe that cannot be made is no verdict
  lstrcpy(szCheckedDir, szPath);
  if (!bCheckedExclusive)
    wsprintf(VPErrorText, "the mail directory's file system does not keep an exclusive create exclusive, so two "
                          "stations could both take a lock; nothing is written there (see veskmail-cli check-share)");
  return bCheckedExclusive;
}

// ---------------------------------------------------------------------------
// The new-mail check
// ---------------------------------------------------------------------------

BOOL VPLookAtMailbox(LPCSTR lpPath, MAILBOXLOOK *lpLook) {
  memset(lpLook, 0, sizeof *lpLook);
  FILEINFO info;
  if (FileLookAt(lpPath, &info) != 0) {
    int iErr = FileLastError();
    if (iErr == ENOENT) return 1;  // no mailbox yet: a look all the same
    lpLook->iError = iErr;
    return 0;
  }
  lpLook->bThere = 1;
  lpLook->llSize = info.llSize;
  lpLook->llMtimeNs = info.llMtimeNs;
  lpLook->ullDev = info.ullDev;
  lpLook->ullIno = info.ullIno;
  return 1;
}

BOOL VPSameLook(const MAILBOXLOOK *lpA, const MAILBOXLOOK *lpB) {
  if (lpA->bThere != lpB->bThere || lpA->iError != lpB->iError) return 0;
  return !lpA->bThere || (lpA->llSize == lpB->llSize && lpA->llMtimeNs == lpB->llMtimeNs &&
                          lpA->ullDev == lpB->ullDev && lpA->ullIno == lpB->ullIno);
}

BOOL VPMarkShare(LPCSTR lpDir) {
  (void)lpDir;
  return 1;
}

BOOL VPCheckShareMark(void) { return 1; }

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
