// The trash and the sent file: the copy a delete keeps, the stamp of the
// delete in its recipient field, restore, expiry, and the copy of a
// message sent.
#include "store/trash.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>

#define STAMP_BASE 36
#define STAMP_DIGITS_MAX 7  // 36^7 > 2^32: every 32-bit stamp fits, with the mark, in a user name's 8 bytes
static const char StampDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Writes TRASH_STAMP_MARK and dwStamp in base 36 into the recipient field.
static void PutStamp(char *lpField, DWORD dwStamp) {
  char szDigits[STAMP_DIGITS_MAX + 1];
  int n = 0;
  do {
    szDigits[n++] = StampDigits[dwStamp % STAMP_BASE];
    dwStamp /= STAMP_BASE;
  } while (dwStamp && n < STAMP_DIGITS_MAX);
  lpField[0] = TRASH_STAMP_MARK;
  for (int i = 0; i < n; i++) lpField[1 + i] = szDigits[n - 1 - i];
  lpField[1 + n] = 0;
}

LONG VPTrashDeletedAt(const MailMsg *lpTrashed) {
  LPCSTR p = lpTrashed->recipient;
  if (p[0] != TRASH_STAMP_MARK || !p[1]) return 0;
  unsigned long long ullStamp = 0;
  for (int i = 1; p[i]; i++) {
    LPCSTR lpDigit = strchr(StampDigits, p[i]);
    if (!lpDigit || i > STAMP_DIGITS_MAX) return 0;
    ullStamp = ullStamp * STAMP_BASE + (unsigned long long)(lpDigit - StampDigits);
  }
  return ullStamp > 0xFFFFFFFFULL ? 0 : (LONG)(DWORD)ullStamp;
}

// Puts lpFmt (one %s: the reason VPErrorText held) before the reason.
static void SayWhy(LPCSTR lpFmt) {
  char szWhy[sizeof VPErrorText];
  lstrcpy(szWhy, VPErrorText[0] ? VPErrorText : "reason unknown");
  wsprintf(VPErrorText, lpFmt, szWhy);
}

// ---------------------------------------------------------------------------
// The trash's lock inside the mailbox's
// ---------------------------------------------------------------------------

// The lock code keeps the one lock a station holds (the mailbox's, which
// it renews as the copy goes and checks before the rename). The trash's,
// taken inside it, is taken the way the lock code takes one: an exclusive
// create of trash.lck holding the user's name, a zero and a token of its
// own, so that every other operation on the trash finds it and waits. It
// is held for one append, milliseconds, and needs no renewal; a stale one
// was offered to be broken before the mailbox was locked.
#define INNER_LOCK_SIZE (USER_NAME_MAX + 1 + UNIQUE_EXT_SIZE)

typedef struct tagINNERLOCK {
  char szContent[INNER_LOCK_SIZE];  // the name, its zero, the token, its zero
  int cbContent;
} INNERLOCK;

// 1 while trash.lck holds lpLock's bytes.
static BOOL HoldsInnerLock(const INNERLOCK *lpLock) {
  char szNow[INNER_LOCK_SIZE + 1];
  HFILE hFile = OpenVPFile(PRIVATE_TRASH, LOCK_EXT, OF_READ);
  if (hFile == HFILE_ERROR) return 0;
  UINT cbNow = _lread(hFile, szNow, sizeof szNow);
  _lclose(hFile);
  return cbNow == (UINT)lpLock->cbContent && memcmp(szNow, lpLock->szContent, cbNow) == 0;
}

// One create of trash.lck: 1 taken, 0 something stands there, -1 failed
// (VPErrorText why; a lock whose bytes did not go in is removed again).
static int TryInnerLock(const INNERLOCK *lpLock) {
  HFILE hFile = OpenVPFile(PRIVATE_TRASH, LOCK_EXT, OF_CREATE_EXCL | OF_WRITE);
  if (hFile == HFILE_ERROR && FileLastError() == EEXIST) return 0;
  UINT cbLock = (UINT)lpLock->cbContent;
  BOOL bWritten = hFile != HFILE_ERROR && _lwrite(hFile, lpLock->szContent, cbLock) == cbLock;
  if (hFile != HFILE_ERROR && _lclose(hFile) != 0) bWritten = 0;
  if (bWritten) return 1;
  wsprintf(VPErrorText, "cannot lock %s.%s: %s", PRIVATE_TRASH, LOCK_EXT, FileErrorText(FileLastError()));
  if (hFile != HFILE_ERROR) OpenVPFile(PRIVATE_TRASH, LOCK_EXT, OF_DELETE);
  return -1;
}

// Takes trash.lck in the private folder pinned, trying as the lock code's
// quick attempts do. 1 taken; 0 with VPErrorText.
static BOOL TakeInnerLock(INNERLOCK *lpLock) {
  char szToken[UNIQUE_EXT_SIZE];
  VPUniqueExtension(szToken, PRIVATE_TRASH);
  int cbName = lstrlen(WhoIAm) + 1;
  memcpy(lpLock->szContent, WhoIAm, (size_t)cbName);
  lstrcpy(lpLock->szContent + cbName, szToken);
  lpLock->cbContent = cbName + lstrlen(szToken) + 1;
  for (int i = 0; i < MAX_LOCK_TRIES && !StopSignal(); i++) {
    if (i > 0) Pause(VPLockSettings.iPauseMs);
    int iTaken = TryInnerLock(lpLock);
    if (iTaken != 0) return iTaken > 0;
  }
  wsprintf(VPErrorText, "%s.vp stayed locked by another operation on it", PRIVATE_TRASH);
  return 0;
}

// Removes trash.lck when it still holds lpLock's bytes.
static void ReleaseInnerLock(const INNERLOCK *lpLock) {
  if (HoldsInnerLock(lpLock)) OpenVPFile(PRIVATE_TRASH, LOCK_EXT, OF_DELETE);
}

// ---------------------------------------------------------------------------
// Delete to the trash
// ---------------------------------------------------------------------------

// What the delete's keeper needs.
typedef struct tagTRASHING {
  LPCSTR lpFolder;  // the private folder
  DWORD dwStamp;    // the time of the delete
} TRASHING;

// The reason of a copy that could not be made, told as such.
static void NoteNoCopy(void) {
  SayWhy("no copy could be kept in the trash, so nothing was deleted: %s");
  VPFailure = VPFAIL_TRASH;
}

// The delete's keeper: the message in MasterMailMsg and the text buffer
// appended to the trash, stamped, under the trash's lock, made durable.
static BOOL KeepInTrash(LPVOID lpContext) {
  const TRASHING *lpTrashing = (const TRASHING *)lpContext;
  MAILBOXREF trash = {lpTrashing->lpFolder, PRIVATE_TRASH};
  PutStamp(MasterMailMsg.recipient, lpTrashing->dwStamp);
  VPBeginInDirectory(PRIVATE_TRASH, lpTrashing->lpFolder);
  INNERLOCK lock;
  BOOL bKept = TakeInnerLock(&lock);
  if (bKept) {
    bKept = HoldsInnerLock(&lock) && VPAppendLocked(&trash);
    if (bKept && VPWarningText[0]) {  // in the file, but perhaps not on disk: no copy to count on
      lstrcpy(VPErrorText, VPWarningText);
      VPWarningText[0] = 0;
      bKept = 0;
    }
    ReleaseInnerLock(&lock);
  }
  VPEndInDirectory(PRIVATE_TRASH);
  if (!bKept) NoteNoCopy();
  return bKept;
}

// A stale trash lock (of an operation that was killed) is offered to be
// broken, and a live one waited for, before the mailbox is locked: inside
// the mailbox's lock the trash's is only tried. 1 when the lock was free
// or became so.
static BOOL ClearTrashLock(LPCSTR lpFolder) {
  VPBeginInDirectory(PRIVATE_TRASH, lpFolder);
  BOOL bFree = LockMailbox(PRIVATE_TRASH, 1);
  if (bFree) UnlockUser(PRIVATE_TRASH);
  VPEndInDirectory(PRIVATE_TRASH);
  return bFree;
}

BOOL VPDeleteToTrash(LONG MessageNum, const MSGEXPECT *lpExpect) {
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF trash;
  VPClearFailure();
  if (!VPPrivateRef(PRIVATE_TRASH, &trash, szFolder) || !ClearTrashLock(szFolder)) {
    NoteNoCopy();
    return 0;
  }
  TRASHING trashing = {szFolder, (DWORD)(ClockRealtimeNs() / 1000000000LL)};
  return VPDeleteKeeping(MessageNum, lpExpect, KeepInTrash, &trashing);
}

// ---------------------------------------------------------------------------
// Restore, expiry, empty
// ---------------------------------------------------------------------------

BOOL VPRestoreFromTrash(LONG MessageNum, const MSGEXPECT *lpExpect) {
  char szFolder[OFS_MAXPATHNAME], szLine[LIST_LINE_SIZE];
  MAILBOXREF trash;
  VPClearFailure();
  if (!VPPrivateRef(PRIVATE_TRASH, &trash, szFolder) || !VPPeekFrom(&trash, MessageNum, lpExpect)) return 0;
  VPFormatListLine(szLine, (int)MessageNum, &MasterMailMsg);
  lstrcpy(MasterMailMsg.recipient, WhoIAm);
  if (!AppendMessage()) {
    SayWhy("the message was not restored: %s");
    return 0;
  }
  char szWarning[sizeof VPWarningText];
  lstrcpy(szWarning, VPWarningText);
  // The message taken out of the trash is the one read, whatever moved there meanwhile.
  MSGEXPECT same = {lpExpect ? lpExpect->lpTitle : NULL, szLine};
  if (VPDeleteFrom(&trash, MessageNum, &same)) {
    lstrcpy(VPWarningText, szWarning);
    return 1;
  }
  SayWhy("the message is back in the mailbox, but stays in the trash too: %s");
  lstrcpy(VPWarningText, VPErrorText);
  VPErrorText[0] = 0;
  VPFailure = VPFAIL_NONE;
  return 1;
}

// 1 for a trash record stamped before *(DWORD *)lpContext.
static BOOL DeletedBefore(const MailMsg *lpMsg, LPVOID lpContext) {
  DWORD dwStamp = (DWORD)VPTrashDeletedAt(lpMsg);
  return dwStamp != 0 && dwStamp < *(const DWORD *)lpContext;
}

static BOOL AnyRecord(const MailMsg *, LPVOID) { return 1; }

// The trash rewritten without the records lpfnLeaveOut takes out. Returns
// how many, -1 on failure.
static LONG TakeOutOfTrash(LEAVEOUTPROC lpfnLeaveOut, LPVOID lpContext) {
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF trash;
  LONG lLeftOut = 0;
  VPClearFailure();
  if (!VPPrivateRef(PRIVATE_TRASH, &trash, szFolder) || !VPDeleteWhere(&trash, lpfnLeaveOut, lpContext, &lLeftOut))
    return -1;
  return lLeftOut;
}

LONG VPExpireTrash(LONG lBefore) {
  DWORD dwBefore = (DWORD)lBefore;
  return TakeOutOfTrash(DeletedBefore, &dwBefore);
}

BOOL VPEmptyTrash(void) { return TakeOutOfTrash(AnyRecord, NULL) >= 0; }

// ---------------------------------------------------------------------------
// The sent file
// ---------------------------------------------------------------------------

BOOL VPKeepSent(void) {
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF sent;
  SHORT nState = MasterMailMsg.state;
  BOOL bKept = VPPrivateRef(PRIVATE_SENT, &sent, szFolder);
  if (bKept) {
    MasterMailMsg.state = STATE_READ;  // the sender's own copy is read already
    bKept = VPDeliverTo(&sent);
    MasterMailMsg.state = nState;
  }
  if (!bKept) SayWhy("no copy was kept in the sent file: %s");
  return bKept;
}
