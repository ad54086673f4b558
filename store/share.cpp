// What the mail directory's file system guarantees: the exclusive create
// that the locks stand on, renames and appends seen at once, and the
// server's clock next to this station's; and the new-mail check's look at a
// mailbox.
#include "store/share.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>
#include <ctime>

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

BOOL VPServerNowNs(LPCSTR lpUser, long long *lpllNow) {
  char szExt[UNIQUE_EXT_SIZE];
  VPUniqueExtension(szExt, CLOCK_PROBE_EXT);
  HFILE hFile = OpenVPFile(lpUser, szExt, OF_CREATE_EXCL | OF_WRITE);
  BOOL bRead = 0;
  if (hFile != HFILE_ERROR) {
    FILEINFO info;
    bRead = _lwrite(hFile, "", 1) == 1 && FileCommit(hFile) == 0 && FileInfoOf(hFile, &info) == 0;
    if (bRead) *lpllNow = info.llMtimeNs;
    _lclose(hFile);
    OpenVPFile(lpUser, szExt, OF_DELETE);
  }
  if (!bRead) *lpllNow = ClockRealtimeNs();
  return bRead;
}

// A file's time comes from the kernel's coarse clock, up to one tick (10 ms
// at the slowest tick rate) behind the fine clock this station reads.
#define COARSE_CLOCK_MARGIN_NS 10000000LL

// The server's clock minus this station's: the server's time against the
// middle of this station's before and after. A time within that span (and
// the coarse clock's margin) is what this station's own clock would have
// given: from it, the server's clock cannot be told apart.
static void CheckClock(LPCSTR lpUser, SHARECHECK *lpCheck) {
  long long llBefore = ClockRealtimeNs(), llServer = 0;
  if (VPServerNowNs(lpUser, &llServer)) {
    long long llAfter = ClockRealtimeNs();
    lpCheck->llClockSkewMs = (llServer - (llBefore + llAfter) / 2) / 1000000LL;
    lpCheck->bClockRead = 1;
    lpCheck->bClockIsOurs = llServer >= llBefore - COARSE_CLOCK_MARGIN_NS && llServer <= llAfter + COARSE_CLOCK_MARGIN_NS;
  }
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
  if (!VPBuildPath(szPath, lpUser, LOCK_EXT)) return 1;  // the operation fails on its own, with its own words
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

// ---------------------------------------------------------------------------
// The mark of a set-up mail directory
// ---------------------------------------------------------------------------

#define SHARE_MARK_BYTES (SHARE_ID_LEN + 1)  // the id and a line feed

// The path of the mark in lpDir. 0 when it does not fit.
static BOOL MarkPath(LPCSTR lpDir, LPSTR lpPath) {
  if (lstrlen(lpDir) + 1 + lstrlen(SHARE_MARK_NAME) >= OFS_MAXPATHNAME) return 0;
  wsprintfN(lpPath, OFS_MAXPATHNAME, "%s\\%s", lpDir, SHARE_MARK_NAME);
  return 1;
}

// 1 if lpId is an id as marks hold them: SHARE_ID_LEN hex digits.
static BOOL IsShareId(LPCSTR lpId) {
  int i = 0;
  for (; lpId[i]; i++)
    if (!((lpId[i] >= '0' && lpId[i] <= '9') || (lpId[i] >= 'a' && lpId[i] <= 'f'))) return 0;
  return i == SHARE_ID_LEN;
}

// How a look at a directory's mark turned out.
enum MarkLook { MARK_READ, MARK_MISSING, MARK_BAD };

// Reads the id of the mark in lpDir into lpId (SHARE_ID_LEN + 1 bytes).
// MARK_BAD for what is no mark of ours (a link, a directory, other bytes)
// or cannot be read; FileLastError then tells why when a call failed.
static MarkLook ReadMark(LPCSTR lpDir, LPSTR lpId) {
  char szPath[OFS_MAXPATHNAME], szBytes[SHARE_MARK_BYTES + 1];
  lpId[0] = 0;
  if (!MarkPath(lpDir, szPath)) return MARK_BAD;
  OFSTRUCT of;
  HFILE hFile = OpenFile(szPath, &of, OF_READ | OF_MAILFILE);
  if (hFile == HFILE_ERROR) return of.nErrCode == ENOENT ? MARK_MISSING : MARK_BAD;
  UINT got = _lread(hFile, szBytes, sizeof szBytes);
  _lclose(hFile);
  if (got != SHARE_MARK_BYTES || szBytes[SHARE_ID_LEN] != '\n') return MARK_BAD;
  szBytes[SHARE_ID_LEN] = 0;
  if (!IsShareId(szBytes)) return MARK_BAD;
  lstrcpy(lpId, szBytes);
  return MARK_READ;
}

// Leaves a new mark with a new random id in lpDir, by an exclusive create
// (a mark that another station left meanwhile is read instead). Returns 1
// with the id in lpId.
static BOOL LeaveMark(LPCSTR lpDir, LPSTR lpId) {
  char szPath[OFS_MAXPATHNAME], szHigh[UNIQUE_EXT_SIZE], szLow[UNIQUE_EXT_SIZE], szBytes[SHARE_MARK_BYTES + 1];
  if (!MarkPath(lpDir, szPath)) return 0;
  VPUniqueExtension(szHigh, "m");  // "m-" and 16 random hex digits, twice: a 128-bit id
  VPUniqueExtension(szLow, "m");
  wsprintf(szBytes, "%s%s\n", szHigh + 2, szLow + 2);
  OFSTRUCT of;
  HFILE hFile = OpenFile(szPath, &of, OF_CREATE_EXCL | OF_WRITE | OF_MAILFILE);
  if (hFile == HFILE_ERROR) return of.nErrCode == EEXIST && ReadMark(lpDir, lpId) == MARK_READ;
  BOOL bWritten = _lwrite(hFile, szBytes, SHARE_MARK_BYTES) == SHARE_MARK_BYTES && FileCommit(hFile) == 0;
  if (_lclose(hFile) != 0 || !bWritten) {
    OpenFile(szPath, &of, OF_DELETE | OF_MAILFILE);
    return 0;
  }
  lstrcpyn(lpId, szBytes, SHARE_ID_LEN + 1);
  return 1;
}

BOOL VPMarkShare(LPCSTR lpDir, LPSTR lpId) {
  MarkLook look = ReadMark(lpDir, lpId);
  if (look == MARK_READ || (look == MARK_MISSING && LeaveMark(lpDir, lpId))) return 1;
  if (look == MARK_BAD)
    wsprintf(VPErrorText, "%s/%s is no mark of this program's (remove it and set up again)", lpDir, SHARE_MARK_NAME);
  else
    wsprintf(VPErrorText, "cannot leave the mark %s in %s: %s", SHARE_MARK_NAME, lpDir, FileErrorText(FileLastError()));
  return 0;
}

// A profile set up before directories were marked: the mark the directory
// holds is adopted, and a directory that holds the user's own mailbox (Setup
// made it, so this is the directory that was set up) gets one. The id is
// kept in the profile; one that cannot be kept is looked for again next
// time. A directory that holds neither is used as before.
static BOOL AdoptMark(LPCSTR lpDir) {
  char szId[SHARE_ID_LEN + 1];
  MarkLook look = ReadMark(lpDir, szId);
  if (look == MARK_MISSING && VPHasMailbox(WhoIAm) && LeaveMark(lpDir, szId)) look = MARK_READ;
  if (look == MARK_READ) WriteProfileString(PROFILE_SECTION, PROFILE_KEY_SHARE, szId);
  return 1;
}

BOOL VPCheckShareMark(void) {
  char szDir[OFS_MAXPATHNAME], szSetUp[OFS_MAXPATHNAME], szKept[SHARE_ID_LEN + 2], szId[SHARE_ID_LEN + 1];
  // An unreachable directory is the operation's own error to tell.
  if (!VPOperationDirectory(szDir)) return 1;
  GetProfileFileString(PROFILE_SECTION, PROFILE_KEY_DIR, DIR_NOT_SET, szSetUp, sizeof szSetUp);
  if (lstrcmp(szSetUp, DIR_NOT_SET) == 0 || lstrcmp(szSetUp, szDir) != 0) return 1;  // a directory for this run
  GetProfileFileString(PROFILE_SECTION, PROFILE_KEY_SHARE, "", szKept, sizeof szKept);
  if (!szKept[0]) return AdoptMark(szDir);
  if (ReadMark(szDir, szId) == MARK_READ && lstrcmp(szId, szKept) == 0) return 1;
  wsprintf(VPErrorText, "The mail directory %s is not the one set up (is the share mounted?)", szDir);
  VPFailure = VPFAIL_OTHER;
  return 0;
}

// "\" a user name "." and the longest extension of the user's own files
#define LONGEST_FILE_NAME (1 + USER_NAME_MAX + 1 + 7)

// 1 if lpDir can serve as the mail directory: a file of a name of its own is
// created there exclusively and removed again (nothing else in the directory
// is opened or removed), and a user's files fit the path limit there. On 0
// FileLastError tells why (ENAMETOOLONG for a path too long).
static BOOL ProbeMailDirectory(LPCSTR lpDir) {
  // A name of its own: a file planted at a fixed name (a link, a file of
  // another user) would be opened or removed by a probe that used it.
  char szExt[UNIQUE_EXT_SIZE], szProbe[OFS_MAXPATHNAME];
  int iDir = lstrlen(lpDir);
  if (iDir + LONGEST_FILE_NAME >= OFS_MAXPATHNAME || iDir + 1 + UNIQUE_EXT_SIZE >= OFS_MAXPATHNAME) {
    SetFileLastError(ENAMETOOLONG);
    return 0;
  }
  VPUniqueExtension(szExt, "probe");
  wsprintfN(szProbe, sizeof szProbe, "%s\\%s.tmp", lpDir, szExt);
  OFSTRUCT of;
  HFILE hFile = OpenFile(szProbe, &of, OF_CREATE_EXCL | OF_READWRITE | OF_MAILFILE);
  if (hFile == HFILE_ERROR) return 0;
  _lclose(hFile);
  OpenFile(szProbe, &of, OF_DELETE);
  return 1;
}

// Why lpDir cannot take a probe file, after the "Bad mail directory path."
// the dialog has always said: it is missing, is no directory, does not let
// this user create files, or is too long for a user's files.
static void DescribeRefusedDirectory(LPCSTR lpDir, int iProbeError, LPSTR lpWhy, int cbWhy) {
  static const char BAD_DIRECTORY[] = "Bad mail directory path.";
  FILEINFO info;
  int iStat = FileStatPath(lpDir, &info) == 0 ? 0 : FileLastError();
  if (iProbeError == ENAMETOOLONG)
    wsprintfN(lpWhy, cbWhy, "%s It is too long: a user's files there would not fit in a path of %d characters.",
              BAD_DIRECTORY, OFS_MAXPATHNAME - 1);
  else if (iStat == ENOENT)
    wsprintfN(lpWhy, cbWhy, "%s %s does not exist.", BAD_DIRECTORY, lpDir);
  else if (iStat != 0)
    wsprintfN(lpWhy, cbWhy, "%s %s cannot be reached: %s.", BAD_DIRECTORY, lpDir, FileErrorText(iStat));
  else if (info.uType != S_IFDIR)
    wsprintfN(lpWhy, cbWhy, "%s %s is not a directory.", BAD_DIRECTORY, lpDir);
  else
    wsprintfN(lpWhy, cbWhy, "%s This user may not create files in %s: %s.", BAD_DIRECTORY, lpDir,
              FileErrorText(iProbeError));
}

BOOL VPCheckMailDirectory(LPCSTR lpDir, LPCSTR lpUser, LPSTR lpAbsolute, LPSTR lpWhy, int cbWhy) {
  lpWhy[0] = 0;
  char szCwd[OFS_MAXPATHNAME];
  BOOL bRelative = lpDir[0] && lpDir[0] != '/' && lpDir[0] != '\\';
  if (bRelative && CurrentDirectory(szCwd, sizeof szCwd) && lstrlen(szCwd) + 1 + lstrlen(lpDir) < OFS_MAXPATHNAME)
    wsprintfN(lpAbsolute, OFS_MAXPATHNAME, "%s/%s", szCwd, lpDir);
  else
    lstrcpyn(lpAbsolute, lpDir, OFS_MAXPATHNAME);
  SetFileLastError(0);
  if (!ProbeMailDirectory(lpAbsolute)) {
    DescribeRefusedDirectory(lpAbsolute, FileLastError(), lpWhy, cbWhy);
    return 0;
  }
  SHARECHECK check;
  if (!VPCheckShare(lpAbsolute, lpUser, &check) && !check.iError) {
    wsprintfN(lpWhy, cbWhy, "Bad mail directory path. Its file system does not keep an exclusive create exclusive, so "
              "the locks cannot keep stations apart (see veskmail-cli check-share).");
    return 0;
  }
  return 1;
}
