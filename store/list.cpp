// The list operation: lock, open, walk, hand each record on, unlock.
#include "store/list.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>

// Walks the open mailbox lpBox (HFILE_ERROR: none) handing each whole
// record on. Returns 1 when it went to the end.
static BOOL HandRecordsOn(LPCSTR lpBox, HFILE hFile, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  if (lpCalls->lpfnBegin) lpCalls->lpfnBegin(lpContext);
  if (hFile == HFILE_ERROR) return 1;
  while (VPWalkNext(hFile, lpWalk, &msg, lpCalls->lpText, lpCalls->cbText) == MSG_OK)
    if (!lpCalls->lpfnRecord(lpWalk->lNumber, &msg, lpContext)) return 0;
  if (VPDescribeReadError(lpWalk, lpBox, VPErrorText, sizeof VPErrorText) == 0) return 1;
  VPFailure = VPFAIL_OTHER;
  return 0;
}

// The list of the mailbox lpBox in the directory of the operation under way.
static BOOL ListUnderLock(LPCSTR lpBox, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  if (!LockMailbox(lpBox, 0)) return 0;
  HFILE hFile = OpenVPFile(lpBox, MAILBOX_EXT, OF_READ);
  int iErr = FileLastError();
  BOOL bListed = 0;
  if (hFile != HFILE_ERROR || iErr == ENOENT) {
    bListed = HandRecordsOn(lpBox, hFile, lpCalls, lpContext, lpWalk);
  } else {
    wsprintf(VPErrorText, "cannot open %s.%s: %s", lpBox, MAILBOX_EXT, FileErrorText(iErr));
    VPFailure = VPFAIL_OTHER;
  }
  if (hFile != HFILE_ERROR) _lclose(hFile);
  UnlockUser(lpBox);
  return bListed;
}

BOOL VPListMailboxOf(const MAILBOXREF *lpRef, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  VPClearFailure();
  VPWalkStart(lpWalk);
  if (lpRef->lpDir) VPBeginInDirectory(lpRef->lpName, lpRef->lpDir);
  BOOL bListed = ListUnderLock(lpRef->lpName, lpCalls, lpContext, lpWalk);
  if (lpRef->lpDir) VPEndInDirectory(lpRef->lpName);
  return bListed;
}

BOOL VPListMailbox(const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  MAILBOXREF own = {NULL, WhoIAm};
  return VPListMailboxOf(&own, lpCalls, lpContext, lpWalk);
}
