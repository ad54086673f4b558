// The users of the mail directory and the own mailbox that makes one.
#include "store/users.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>

BOOL VPMakeOwnMailbox(void) {
  HFILE hFile = OpenVPFile(WhoIAm, MAILBOX_EXT, OF_CREATE_EXCL | OF_WRITE);
  if (hFile != HFILE_ERROR) return _lclose(hFile) == 0;
  return FileLastError() == EEXIST;
}

BOOL VPHasMailbox(LPCSTR lpUser) { return OpenVPFile(lpUser, MAILBOX_EXT, OF_EXIST) != HFILE_ERROR; }

#define MAILBOX_SUFFIX ".vp"

// The users found so far. While fewer than nMax are kept they stand in
// lpNames as a max-heap (the greatest name at 0, each name no smaller than
// the two below it), so that a name past the nMax smallest costs one
// comparison and a name among them log nMax.
typedef struct tagUSERLIST {
  char (*lpNames)[USER_NAME_MAX + 1];  // the heap, nMax places
  int nMax;                            // places of lpNames
  int nFound;                          // matching users found, kept or not
  LPCSTR lpPrefix;                     // only names that begin with it count ("" all)
  int iPrefixLen;                      // its length
} USERLIST;

static void SwapNames(char *lpA, char *lpB) {
  char szTmp[USER_NAME_MAX + 1];
  lstrcpy(szTmp, lpA);
  lstrcpy(lpA, lpB);
  lstrcpy(lpB, szTmp);
}

// Moves the name at i of the heap of nHeap names down below every greater one.
static void SiftDown(char (*lpNames)[USER_NAME_MAX + 1], int nHeap, int i) {
  for (;;) {
    int iGreatest = i, iLeft = 2 * i + 1, iRight = 2 * i + 2;
    if (iLeft < nHeap && lstrcmp(lpNames[iLeft], lpNames[iGreatest]) > 0) iGreatest = iLeft;
    if (iRight < nHeap && lstrcmp(lpNames[iRight], lpNames[iGreatest]) > 0) iGreatest = iRight;
    if (iGreatest == i) return;
    SwapNames(lpNames[i], lpNames[iGreatest]);
    i = iGreatest;
  }
}

// Moves the name at i up above every smaller one.
static void SiftUp(char (*lpNames)[USER_NAME_MAX + 1], int i) {
  while (i > 0 && lstrcmp(lpNames[(i - 1) / 2], lpNames[i]) < 0) {
    SwapNames(lpNames[(i - 1) / 2], lpNames[i]);
    i = (i - 1) / 2;
  }
}

// Keeps lpUser when it is among the nMax smallest names found so far: in a
// free place, or in place of the greatest kept.
static void KeepSmallest(USERLIST *lpList, LPCSTR lpUser) {
  int nKept = lpList->nFound < lpList->nMax ? lpList->nFound : lpList->nMax;
  if (nKept < lpList->nMax) {
    lstrcpy(lpList->lpNames[nKept], lpUser);
    SiftUp(lpList->lpNames, nKept);
  } else if (nKept > 0 && lstrcmp(lpUser, lpList->lpNames[0]) < 0) {
    lstrcpy(lpList->lpNames[0], lpUser);
    SiftDown(lpList->lpNames, nKept, 0);
  }
}

// Turns the heap of nHeap names into ascending order in place.
static void SortHeap(char (*lpNames)[USER_NAME_MAX + 1], int nHeap) {
  for (int n = nHeap - 1; n > 0; n--) {
    SwapNames(lpNames[0], lpNames[n]);
    SiftDown(lpNames, n, 0);
  }
}

static void TakeUserEntry(LPCSTR lpName, LPVOID lpContext) {
  USERLIST *lpList = (USERLIST *)lpContext;
  int iBase = lstrlen(lpName) - (int)(sizeof MAILBOX_SUFFIX - 1);
  if (iBase < 1 || iBase > USER_NAME_MAX || lstrcmp(lpName + iBase, MAILBOX_SUFFIX) != 0) return;
  if (strncmp(lpName, lpList->lpPrefix, (size_t)lpList->iPrefixLen) != 0) return;
  char szUser[USER_NAME_MAX + 1];
  lstrcpyn(szUser, lpName, iBase + 1);
  if (lpList->iPrefixLen > iBase || !VPIsValidUserName(szUser)) return;
  KeepSmallest(lpList, szUser);
  lpList->nFound++;
}

int VPListUsers(char (*lpNames)[USER_NAME_MAX + 1], int nMax, LPCSTR lpPrefix) {
  VPClearFailure();
  char szDir[OFS_MAXPATHNAME];
  int iErr = 0;
  if (lpPrefix == NULL) lpPrefix = "";
  USERLIST list = {lpNames, nMax > 0 ? nMax : 0, 0, lpPrefix, lstrlen(lpPrefix)};
  if (!VPCheckShareMark()) return -1;
  if (VPReachMailDirectory(szDir, &iErr) && FileListDirectory(szDir, TakeUserEntry, &list) == 0) {
    SortHeap(list.lpNames, list.nFound < list.nMax ? list.nFound : list.nMax);
    return list.nFound;
  }
  wsprintf(VPErrorText, "cannot read the mail directory %s: %s", szDir, FileErrorText(iErr ? iErr : FileLastError()));
  VPFailure = VPFAIL_OTHER;
  return -1;
}
