// The mail directory: the paths of a user's files in it, opened as names
// another user may have planted, the directory an operation keeps from its
// lock to its unlock, and names of its own for scratch and probe files.
#include "store/maildir.h"

#include "store/vputil.h"

#include <cerrno>

// An operation reads the directory from the profile once, when it starts to
// lock, and uses it for every file until it unlocks: a Setup that runs in
// between (from a dialog's message loop) must not make one operation lock in
// one directory and write in another. A list refresh may run inside another
// operation's force question, so the pins nest.
#define MAX_PINNED_DIRS 4

static struct {
  char szUser[USER_NAME_MAX + 1];  // whose mailbox the operation locks
  char szDir[OFS_MAXPATHNAME];     // the directory it read when it began
  BOOL bGiven;                     // given by the caller (VPBeginInDirectory), not read from the profile
} Pinned[MAX_PINNED_DIRS];
static int nPinned = 0;

static BOOL ReadMailDirectory(LPSTR lpDir) {
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, DIR_NOT_SET, lpDir, OFS_MAXPATHNAME);
  return lstrcmp(lpDir, DIR_NOT_SET) != 0 || CurrentDirectory(lpDir, OFS_MAXPATHNAME) != NULL;
}

void VPPinMailDirectory(LPCSTR lpUser) {
  if (nPinned == MAX_PINNED_DIRS) return;  // deeper than any caller nests: the profile is read as before
  lstrcpyn(Pinned[nPinned].szUser, lpUser, sizeof Pinned[nPinned].szUser);
  // A mailbox of a directory the caller gave keeps that directory: the
  // operation's lock and files are there, not in the profile's.
  BOOL bGiven = nPinned > 0 && Pinned[nPinned - 1].bGiven && lstrcmp(Pinned[nPinned - 1].szUser, lpUser) == 0;
  if (bGiven) lstrcpy(Pinned[nPinned].szDir, Pinned[nPinned - 1].szDir);
  else if (!ReadMailDirectory(Pinned[nPinned].szDir)) return;
  Pinned[nPinned].bGiven = bGiven;
  nPinned++;
}

void VPBeginInDirectory(LPCSTR lpUser, LPCSTR lpDir) {
  if (nPinned == MAX_PINNED_DIRS) return;
  lstrcpyn(Pinned[nPinned].szUser, lpUser, sizeof Pinned[nPinned].szUser);
  lstrcpyn(Pinned[nPinned].szDir, lpDir, sizeof Pinned[nPinned].szDir);
  Pinned[nPinned].bGiven = 1;
  nPinned++;
}



void VPEndInDirectory(LPCSTR lpUser) {
  if (nPinned > 0 && lstrcmp(Pinned[nPinned - 1].szUser, lpUser) == 0) nPinned--;
}

BOOL VPOperationDirectory(LPSTR lpDir) {
  if (nPinned > 0) {
    lstrcpy(lpDir, Pinned[nPinned - 1].szDir);
    return 1;
  }
  return ReadMailDirectory(lpDir);
}

BOOL VPReachMailDirectory(LPSTR lpDir, int *lpiErr) {
  *lpiErr = 0;
  if (!ReadMailDirectory(lpDir)) {
    *lpiErr = errno;
    return 0;
  }
  OFSTRUCT of;
  if (OpenFile(lpDir, &of, OF_EXIST | OF_LONGPATH) != HFILE_ERROR) return 1;
  *lpiErr = of.nErrCode;
  return 0;
}

// 1 for an extension of the store's own names: letters, digits and '-'.
static BOOL IsPlainExtension(LPCSTR lpExt) {
  for (; *lpExt; lpExt++)
    if (!((*lpExt >= 'a' && *lpExt <= 'z') || (*lpExt >= '0' && *lpExt <= '9') || *lpExt == '-')) return 0;
  return 1;
}

BOOL VPBuildPath(LPSTR lpPath, LPCSTR lpBase, LPCSTR lpExt) {
  // Base names are user names: letters only, so no name can reach outside
  // the mail directory.
  if (!lpBase[0] || !VPIsPureChar(lpBase) || !IsPlainExtension(lpExt)) {
    errno = EINVAL;
    return 0;
  }
  char dir[OFS_MAXPATHNAME];
  if (nPinned > 0) lstrcpy(dir, Pinned[nPinned - 1].szDir);
  else if (!ReadMailDirectory(dir)) return 0;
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
  return OpenFile(path, &of, OpenStyle | OF_MAILFILE);
}

void VPUniqueExtension(LPSTR lpExt, LPCSTR lpWhat) {
  unsigned long long ullRandom = 0;
  RandomBytes(&ullRandom, sizeof ullRandom);
  wsprintfN(lpExt, UNIQUE_EXT_SIZE, "%s-%08x%08x", lpWhat, (unsigned)(ullRandom >> 32), (unsigned)ullRandom);
}
