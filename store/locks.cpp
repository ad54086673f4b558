// Mail directory paths and mailbox locks: a mailbox <user>.vp is busy while
// <user>.lck exists, and the lock is taken by one exclusive create.
#include "store/vputil.h"

#include <cerrno>
#include <cstring>
#include <ctime>

// How one lock attempt ended.
enum LockAttempt { LOCK_BUSY = 0, LOCK_TAKEN = 1, LOCK_FAILED = -1 };

BOOL VPBuildPath(LPSTR lpPath, LPCSTR lpBase, LPCSTR lpExt) {
  // Base names are user names: letters only, so no name can reach outside
  // the mail directory.
  if (!lpBase[0] || !VPIsPureChar(lpBase)) {
    errno = EINVAL;
    return 0;
  }
  char dir[OFS_MAXPATHNAME];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, DIR_NOT_SET, dir, sizeof dir);
  if (lstrcmp(dir, DIR_NOT_SET) == 0 && !getcwd(dir, sizeof dir)) return 0;
  if (lstrlen(dir) + 1 + lstrlen(lpBase) + 1 + lstrlen(lpExt) >= OFS_MAXPATHNAME) {
    errno = ENAMETOOLONG;
    return 0;
  }
  wsprintfN(lpPath, OFS_MAXPATHNAME, "%s\\%s.%s", dir, lpBase, lpExt);
  return 1;
}

HFILE OpenVPFile(LPCSTR lpBase, LPCSTR lpExt, UINT OpenStyle) {
  char path[OFS_MAXPATHNAME];
  OFSTRUCT of;
  if (!VPBuildPath(path, lpBase, lpExt)) return HFILE_ERROR;
  return OpenFile(path, &of, OpenStyle);
}

BOOL IsUserLocked(LPCSTR lpUser) {
  return OpenVPFile(lpUser, "lck", OF_EXIST | OF_SHARE_EXCLUSIVE) != HFILE_ERROR;
}

// One attempt: the exclusive create either makes the lock file or finds it,
// in one step, so two stations can never both take it.
static LockAttempt TryLock(LPCSTR lpUser) {
  char path[OFS_MAXPATHNAME];
  OFSTRUCT of;
  if (!VPBuildPath(path, lpUser, "lck")) {
    wsprintf(VPErrorText, "the path of %s.lck does not fit", lpUser);
    return LOCK_FAILED;
  }
  HFILE hFile = OpenFile(path, &of, OF_CREATE_EXCL | OF_WRITE);
  if (hFile == HFILE_ERROR) {
    if (of.nErrCode == EEXIST) return LOCK_BUSY;
    wsprintf(VPErrorText, "cannot create lock file %s: %s", of.szPathName, FileErrorText(of.nErrCode));
    return LOCK_FAILED;
  }
  // The lock is the file's existence; the name in it only tells who holds
  // it. A full disk may refuse even those few bytes: the lock then stands
  // empty, so that the owner can still read his mail.
  _lwrite(hFile, WhoIAm, (UINT)lstrlen(WhoIAm) + 1);
  _lclose(hFile);
  return LOCK_TAKEN;
}

BOOL LockUser(LPCSTR lpUser) { return TryLock(lpUser) == LOCK_TAKEN; }

// Why the last UnlockUser found a lock file and could not delete it (an
// errno), 0 when it could; a broken lock's report says it.
static int iUnlockError = 0;

BOOL UnlockUser(LPCSTR lpUser) {
  iUnlockError = 0;
  if (!IsUserLocked(lpUser)) return 0;
  if (OpenVPFile(lpUser, "lck", OF_DELETE) != HFILE_ERROR) return 1;
  iUnlockError = FileLastError();
  return 0;
}

BOOL ForceUnlock(LPCSTR lpUser) {
  char text[64];
  wsprintf(text, "File %s.VP is locked. Force an Unlock?", lpUser);
  if (MessageBox(NULL, text, NULL, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return 0;
  return UnlockUser(lpUser);
}

static void PauseBetweenAttempts(void) {
  struct timespec ts = {VPLockPauseMs / 1000, (long)(VPLockPauseMs % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

// After the user agreed to break a stale lock, the lock is taken anew, so the
// operation's closing release removes its own lock and never one that another
// station took in the meantime.
static BOOL BreakAndRetake(LPCSTR lpUser) {
  iUnlockError = 0;
  if (!ForceUnlock(lpUser)) {
    if (iUnlockError)  // agreed to, but the lock file cannot be deleted (a directory, a read-only share)
      wsprintf(VPErrorText, "mailbox %s.vp stayed locked: cannot delete %s.lck: %s", lpUser, lpUser,
               FileErrorText(iUnlockError));
    else
      wsprintf(VPErrorText, "mailbox %s.vp stayed locked", lpUser);
    return 0;
  }
  if (TryLock(lpUser) == LOCK_TAKEN) return 1;
  wsprintf(VPErrorText, "mailbox %s.vp was locked again by another station", lpUser);
  return 0;
}

BOOL LockMailbox(LPCSTR lpUser, BOOL mayForce) {
  for (int iFailureCount = 0; iFailureCount < MAX_LOCK_TRIES; iFailureCount++) {
    if (iFailureCount > 0) PauseBetweenAttempts();
    LockAttempt a = TryLock(lpUser);
    if (a == LOCK_TAKEN) return 1;
    if (a == LOCK_FAILED) return 0;
  }
  if (mayForce) return BreakAndRetake(lpUser);
  wsprintf(VPErrorText, "mailbox %s.vp stayed locked by another station", lpUser);
  return 0;
}
