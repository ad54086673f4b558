// The list operation: lock, open, walk, hand each record on, unlock.
#include "store/list.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>

// Walks the open mailbox (HFILE_ERROR: none) handing each whole record on.
// Returns 1 when it went to the end.
static BOOL HandRecordsOn(HFILE hFile, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  if (lpCalls->lpfnBegin) lpCalls->lpfnBegin(lpContext);
  if (hFile == HFILE_ERROR) return 1;
  while (VPWalkNext(hFile, lpWalk, &msg, NULL, 0) == MSG_OK)
    if (!lpCalls->lpfnRecord(lpWalk->lNumber, &msg, lpContext)) return 0;
  if (VPDescribeReadError(lpWalk, WhoIAm, VPErrorText, sizeof VPErrorText) == 0) return 1;
  VPFailure = VPFAIL_OTHER;
  return 0;
}

BOOL VPListMailbox(const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  VPClearFailure();
  VPWalkStart(lpWalk);
  if (!LockMailbox(WhoIAm, 0)) return 0;
  HFILE hFile = OpenVPFile(WhoIAm, MAILBOX_EXT, OF_READ);
  int iErr = FileLastError();
  BOOL bListed = 0;
  if (hFile != HFILE_ERROR || iErr == ENOENT) {
    bListed = HandRecordsOn(hFile, lpCalls, lpContext, lpWalk);
  } else {
    wsprintf(VPErrorText, "cannot open %s.vp: %s", WhoIAm, FileErrorText(iErr));
    VPFailure = VPFAIL_OTHER;
  }
  if (hFile != HFILE_ERROR) _lclose(hFile);
  UnlockUser(WhoIAm);
  return bListed;
}
