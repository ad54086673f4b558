// The private folder: where it is for the mail directory in use, made when
// missing, and refused when what stands there is not the user's own.
#include "store/private.h"

#include "store/vputil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#define DATA_HOME_FALLBACK "/.local/share"  // below $HOME when $XDG_DATA_HOME names none
#define PRIVATE_PARENT "veskmail"           // the program's folder below the data home
// "\" and the longest name of a file there: a PRIVATE_* name (6 letters at
// most), "." and a name of its own for damaged bytes ("damaged-" and 16
// digits). Every path of the folder's files must fit OFS_MAXPATHNAME.
#define PRIVATE_LONGEST_NAME (1 + 6 + 1 + 24)

// FNV-1a, 64 bits: a stable hash that needs no table and no library.
#define FNV_OFFSET 0xcbf29ce484222325ULL
#define FNV_PRIME 0x100000001b3ULL

// The mail directory's absolute path as its hash takes it: "/" for either
// separator, no empty or "." component, no trailing separator. lpOut has
// OFS_MAXPATHNAME * 2 bytes. Returns 1, or 0 when the directory cannot be told.
static BOOL MailDirectoryPath(LPSTR lpOut, int cbOut) {
  char szDir[OFS_MAXPATHNAME], szCwd[OFS_MAXPATHNAME];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, DIR_NOT_SET, szDir, sizeof szDir);
  BOOL bNone = lstrcmp(szDir, DIR_NOT_SET) == 0;
  BOOL bRelative = szDir[0] != '/' && szDir[0] != '\\';
  if ((bNone || bRelative) && !CurrentDirectory(szCwd, sizeof szCwd)) return 0;
  char szWhole[OFS_MAXPATHNAME * 2];
  wsprintfN(szWhole, sizeof szWhole, "%s/%s", bNone || bRelative ? szCwd : "", bNone ? "" : szDir);
  int n = 0;
  for (LPCSTR p = szWhole; *p && n < cbOut - 2;) {
    while (*p == '/' || *p == '\\') p++;
    size_t cb = strcspn(p, "/\\");
    if (cb == 0 || (cb == 1 && p[0] == '.')) {
      p += cb;
      continue;
    }
    if (n + 1 + (int)cb >= cbOut) return 0;
    lpOut[n++] = '/';
    memcpy(lpOut + n, p, cb);
    n += (int)cb;
    p += cb;
  }
  if (n == 0) lpOut[n++] = '/';
  lpOut[n] = 0;
  return 1;
}

static unsigned long long HashOf(LPCSTR lpText) {
  unsigned long long ullHash = FNV_OFFSET;
  for (const unsigned char *p = (const unsigned char *)lpText; *p; p++) ullHash = (ullHash ^ *p) * FNV_PRIME;
  return ullHash;
}

// The data home: $XDG_DATA_HOME when it is absolute, else $HOME/.local/share.
static BOOL DataHome(LPSTR lpOut, int cbOut) {
  LPCSTR lpXdg = getenv("XDG_DATA_HOME");
  if (lpXdg && lpXdg[0] == '/') return wsprintfN(lpOut, cbOut, "%s", lpXdg) < cbOut;
  LPCSTR lpHome = getenv("HOME");
  if (!lpHome || lpHome[0] != '/') {
    lstrcpy(VPErrorText, "no folder for the user's own files: neither $XDG_DATA_HOME nor $HOME names one");
    return 0;
  }
  return wsprintfN(lpOut, cbOut, "%s" DATA_HOME_FALLBACK, lpHome) < cbOut;
}

// Makes the folder lpPath when nothing stands there, mode 0700 whatever
// the umask: what this call made is the user's alone. 1, or 0 with
// VPErrorText.
static BOOL MakeFolder(LPCSTR lpPath) {
  FILEINFO info;
  if (FileLookAt(lpPath, &info) == 0) return 1;
  if (mkdir(lpPath, PRIVATE_DIR_MODE) == 0) {
    chmod(lpPath, PRIVATE_DIR_MODE);  // a mode it did not take is refused by the look that follows
    return 1;
  }
  if (errno == EEXIST) return 1;
  wsprintf(VPErrorText, "cannot make the folder %s for the user's own files: %s", lpPath, FileErrorText(errno));
  return 0;
}

// Makes the folders of lpPath that are missing, from the top down (the
// data home's own, which may be links, are followed).
static BOOL MakeMissingFolders(LPCSTR lpPath) {
  char szPart[OFS_MAXPATHNAME];
  for (int i = 1;; i++) {
    if (lpPath[i] != '/' && lpPath[i] != 0) continue;
    lstrcpyn(szPart, lpPath, i + 1);
    FILEINFO info;
    if (FileStatPath(szPart, &info) != 0 && !MakeFolder(szPart)) return 0;
    if (lpPath[i] == 0) return 1;
  }
}

// 1 if what stands at lpPath is this account's own directory of mode 0700;
// else 0 with VPErrorText saying what stands there.
static BOOL IsOwnPrivateDirectory(LPCSTR lpPath) {
  FILEINFO info;
  if (FileLookAt(lpPath, &info) != 0) {
    wsprintf(VPErrorText, "cannot look at the folder %s: %s", lpPath, FileErrorText(FileLastError()));
    return 0;
  }
  LPCSTR lpWhat = NULL;
  char szMode[64];
  unsigned uMode = info.uMode & 07777;
  if (info.uType == S_IFLNK) lpWhat = "is a symbolic link";
  else if (info.uType != S_IFDIR) lpWhat = "is not a folder";
  else if (info.uUid != (unsigned)geteuid()) lpWhat = "belongs to another account";
  else if (uMode != PRIVATE_DIR_MODE) {
    wsprintfN(szMode, sizeof szMode, "has mode %u%u%u%u, not 0700", uMode >> 9, (uMode >> 6) & 7, (uMode >> 3) & 7,
              uMode & 7);
    lpWhat = szMode;
  }
  if (!lpWhat) return 1;
  wsprintf(VPErrorText, "%s %s; the user's own files go only into a folder of this account's, mode 0700: refused",
           lpPath, lpWhat);
  return 0;
}

BOOL VPPrivateFolder(LPSTR lpFolder) {
  char szHome[OFS_MAXPATHNAME], szParent[OFS_MAXPATHNAME], szMailDir[OFS_MAXPATHNAME * 2];
  lpFolder[0] = 0;
  VPClearFailure();
  VPFailure = VPFAIL_OTHER;  // until the folder is there
  if (!DataHome(szHome, sizeof szHome) || !MailDirectoryPath(szMailDir, sizeof szMailDir)) {
    if (!VPErrorText[0]) lstrcpy(VPErrorText, "no folder for the user's own files: the path does not fit");
    return 0;
  }
  unsigned long long ullHash = HashOf(szMailDir);
  int cbFolder = wsprintfN(lpFolder, OFS_MAXPATHNAME, "%s/" PRIVATE_PARENT "/%s-%08x%08x", szHome, WhoIAm,
                           (unsigned)(ullHash >> 32), (unsigned)ullHash);
  if (cbFolder + PRIVATE_LONGEST_NAME >= OFS_MAXPATHNAME) {
    wsprintf(VPErrorText, "the folder for the user's own files below %s is too long (%d bytes at most)", szHome,
             OFS_MAXPATHNAME - 1 - PRIVATE_LONGEST_NAME);
    lpFolder[0] = 0;
    return 0;
  }
  wsprintfN(szParent, sizeof szParent, "%s/" PRIVATE_PARENT, szHome);
  // veskmail/ is judged before anything is made in it: a link there is never followed.
  if (MakeMissingFolders(szParent) && IsOwnPrivateDirectory(szParent) && MakeFolder(lpFolder) &&
      IsOwnPrivateDirectory(lpFolder)) {
    VPFailure = VPFAIL_NONE;
    return 1;
  }
  lpFolder[0] = 0;
  return 0;
}

// 1 if nothing stands at lpPath, or a regular file of this account's with
// one name; else 0 with VPErrorText saying what stands there.
static BOOL IsOwnFileOrNone(LPCSTR lpPath) {
  FILEINFO info;
  if (FileLookAt(lpPath, &info) != 0) {
    if (FileLastError() == ENOENT) return 1;
    wsprintf(VPErrorText, "cannot look at %s: %s", lpPath, FileErrorText(FileLastError()));
    return 0;
  }
  LPCSTR lpWhat = NULL;
  if (info.uType == S_IFLNK) lpWhat = "is a symbolic link";
  else if (info.uType != S_IFREG) lpWhat = "is not a regular file";
  else if (info.uUid != (unsigned)geteuid()) lpWhat = "belongs to another account";
  else if (info.uLinks != 1) lpWhat = "has more than one name (a hard link)";
  if (!lpWhat) return 1;
  wsprintf(VPErrorText, "%s %s, not a file of the user's own: refused (nothing there was read or changed)", lpPath,
           lpWhat);
  return 0;
}

BOOL VPPrivateRef(LPCSTR lpName, MAILBOXREF *lpRef, LPSTR lpFolder) {
  lpRef->lpDir = lpFolder;
  lpRef->lpName = lpName;
  if (!VPPrivateFolder(lpFolder)) return 0;
  if (!lpName[0] || !VPIsPureChar(lpName)) {
    wsprintf(VPErrorText, "\"%s\" names no file of the user's own", lpName);
    VPFailure = VPFAIL_OTHER;
    return 0;
  }
  char szPath[OFS_MAXPATHNAME];
  wsprintfN(szPath, sizeof szPath, "%s/%s.%s", lpFolder, lpName, MAILBOX_EXT);
  if (IsOwnFileOrNone(szPath)) return 1;
  VPFailure = VPFAIL_OTHER;
  return 0;
}
