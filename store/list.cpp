// The list operation: lock, open, walk, hand each record on, unlock; the
// refresh that takes up a list where it ended and reads only what changed;
// and the read of one listed record by its place.
#include "store/list.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>

namespace {

// Watches message lNumber, new, stored at lStart in the writer's layout (a
// record of another layout cannot be watched: its state has no fixed place).
void Watch(LISTEND *lpEnd, LONG lNumber, FILEOFF lStart, BOOL bAsWritten) {
  if (!bAsWritten || lpEnd->nWatched == MAX_WATCHED_NEW) {
    lpEnd->bAllWatched = 0;
    return;
  }
  lpEnd->aWatched[lpEnd->nWatched++] = WATCHEDNEW{lNumber, VPStateValueAt(lStart)};
}

// Each whole record from where *lpWalk stands handed on, the new ones
// watched. Returns 1 when the walk went to the end.
BOOL HandOn(HFILE hFile, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk, LISTEND *lpEnd) {
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  while (VPWalkNext(hFile, lpWalk, &msg, lpCalls->lpText, lpCalls->cbText) == MSG_OK) {
    if (msg.state == STATE_NEW) Watch(lpEnd, lpWalk->lNumber, lpWalk->lRecordStart, lpWalk->bAsWritten);
    if (!lpCalls->lpfnRecord(lpWalk->lNumber, &msg, lpContext)) return 0;
  }
  return 1;
}

// Notes in *lpEnd where a walk that went to the end of the open file left
// off: the file's identity, its size and time, and the last record's bytes.
void NoteEnd(HFILE hFile, const RECORDWALK *lpWalk, LISTEND *lpEnd) {
  FILEINFO info;
  lpEnd->bListed = 1;
  lpEnd->lNumber = lpWalk->lNumber;
  lpEnd->lEnd = lpWalk->lNumber > 0 ? lpWalk->lRecordEnd : 0;
  lpEnd->lLastStart = lpWalk->lNumber > 0 ? lpWalk->lRecordStart : -1;
  lpEnd->cbLast = (LONG)(lpEnd->lEnd - (lpEnd->lLastStart < 0 ? lpEnd->lEnd : lpEnd->lLastStart));
  if (hFile == HFILE_ERROR || FileInfoOf(hFile, &info) != 0) {
    lpEnd->bThere = 0;
    lpEnd->bResumable = hFile == HFILE_ERROR;  // absent: whatever comes is a new file, listed whole
    return;
  }
  lpEnd->bThere = 1;
  lpEnd->ullDev = info.ullDev;
  lpEnd->ullIno = info.ullIno;
  lpEnd->llMtimeNs = info.llMtimeNs;
  lpEnd->llSize = info.llSize;
  const BYTE *lpLast = lpEnd->cbLast > 0 ? FilePeekAt(hFile, lpEnd->lLastStart, (UINT)lpEnd->cbLast, NULL) : NULL;
  if (lpLast) memcpy(lpEnd->abLast, lpLast, (size_t)lpEnd->cbLast);
  BOOL bLastKept = lpEnd->lNumber == 0 || (lpLast && lpWalk->bAsWritten && lpEnd->cbLast <= RECORD_MAX_SIZE);
  lpEnd->bResumable = bLastKept && info.llSize == lpEnd->lEnd && lpWalk->iReadError == 0 && lpWalk->lCutAt < 0;
}

// The whole list of the open mailbox lpBox (HFILE_ERROR: none there).
BOOL ListWhole(LPCSTR lpBox, HFILE hFile, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk,
               LISTEND *lpEnd) {
  memset(lpEnd, 0, sizeof *lpEnd);
  lpEnd->bAllWatched = 1;
  VPWalkStart(lpWalk);
  if (lpCalls->lpfnBegin) lpCalls->lpfnBegin(lpContext);
  if (hFile != HFILE_ERROR && !HandOn(hFile, lpCalls, lpContext, lpWalk, lpEnd)) {
    lpEnd->bListed = 0;
    return 0;
  }
  NoteEnd(hFile, lpWalk, lpEnd);
  if (VPDescribeReadError(lpWalk, lpBox, VPErrorText, sizeof VPErrorText) == 0) return 1;
  VPFailure = VPFAIL_OTHER;
  return 0;
}

// What a look under the lock found changed since the list *lpEnd.
typedef struct tagCHANGES {
  BOOL bWhole;                          // the whole mailbox must be listed
  BOOL bNone;                           // nothing changed
  FILEINFO info;                        // the file now
  int nMarked;                          // watched messages now read...
  int aiMarked[MAX_WATCHED_NEW];        // ...by their places in aWatched
} CHANGES;

// 1 if the last record listed stands where it did, byte for byte but for
// its state (which a read mark changes).
BOOL LastRecordStands(HFILE hFile, const LISTEND *lpEnd) {
  if (lpEnd->lNumber == 0) return 1;
  const BYTE *lpNow = FilePeekAt(hFile, lpEnd->lLastStart, (UINT)lpEnd->cbLast, NULL);
  if (!lpNow) return 0;
  size_t cbBefore = (size_t)(VPStateValueAt(lpEnd->lLastStart) - lpEnd->lLastStart), cbState = 2;
  return memcmp(lpNow, lpEnd->abLast, cbBefore) == 0 &&
         memcmp(lpNow + cbBefore + cbState, lpEnd->abLast + cbBefore + cbState,
                (size_t)lpEnd->cbLast - cbBefore - cbState) == 0;
}

// 1 if the bytes past the list's end are whole records of the writer's
// layout, no damage between them and none cut short: they can be added to
// the list as they are.
BOOL AddedBytesAreWhole(HFILE hFile, const LISTEND *lpEnd, long long llSize) {
  RECORDWALK walk;
  VPWalkStart(&walk);
  walk.lNext = lpEnd->lEnd;
  walk.lNumber = lpEnd->lNumber;
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  BOOL bAsWritten = 1;
  while (VPWalkNext(hFile, &walk, &msg, NULL, 0) == MSG_OK) bAsWritten = bAsWritten && walk.bAsWritten;
  return bAsWritten && walk.nDamaged == 0 && walk.lCutAt < 0 && walk.iReadError == 0 && walk.lNext == llSize;
}

// The watched messages now stored as read, into lpChanges. Their states are
// in file order; those within WATCH_SPAN_BYTES of the first of a run are
// read in one. 0 when a state could not be read (the list is then made
// whole).
BOOL FindMarks(HFILE hFile, const LISTEND *lpEnd, CHANGES *lpChanges) {
  static BYTE abSpan[WATCH_SPAN_BYTES];
  for (int i = 0; i < lpEnd->nWatched;) {
    FILEOFF lFrom = lpEnd->aWatched[i].lStateAt;
    int j = i;
    while (j + 1 < lpEnd->nWatched && lpEnd->aWatched[j + 1].lStateAt + 2 - lFrom <= WATCH_SPAN_BYTES) j++;
    UINT cb = (UINT)(lpEnd->aWatched[j].lStateAt + 2 - lFrom);
    if (FileReadAt(hFile, lFrom, abSpan, cb) != cb) return 0;
    for (; i <= j; i++) {
      const BYTE *p = abSpan + (lpEnd->aWatched[i].lStateAt - lFrom);
      if ((p[0] | p[1] << 8) != STATE_NEW) lpChanges->aiMarked[lpChanges->nMarked++] = i;
    }
  }
  return 1;
}

// Looks at the open mailbox (HFILE_ERROR: none there) against the list
// *lpEnd: what changed, and whether the change can be taken up.
void LookForChanges(HFILE hFile, const LISTEND *lpEnd, CHANGES *lpChanges) {
  memset(lpChanges, 0, sizeof *lpChanges);
  lpChanges->bWhole = 1;
  if (!lpEnd->bListed || !lpEnd->bResumable) return;
  if (hFile == HFILE_ERROR) {  // none there: nothing changed if there was none before
    lpChanges->bNone = !lpEnd->bThere;
    lpChanges->bWhole = lpEnd->bThere;
    return;
  }
  if (FileInfoOf(hFile, &lpChanges->info) != 0) return;
  const FILEINFO &now = lpChanges->info;
  if (!lpEnd->bThere || now.ullDev != lpEnd->ullDev || now.ullIno != lpEnd->ullIno || now.llSize < lpEnd->llSize)
    return;
  if (now.llSize == lpEnd->llSize && now.llMtimeNs == lpEnd->llMtimeNs) {
    lpChanges->bWhole = 0;
    lpChanges->bNone = 1;
    return;
  }
  if (now.llSize == lpEnd->llSize && !lpEnd->bAllWatched) return;  // a mark on an unwatched message cannot be told
  if (!LastRecordStands(hFile, lpEnd)) return;
  if (now.llSize > lpEnd->llSize && !AddedBytesAreWhole(hFile, lpEnd, now.llSize)) return;
  // Marks are looked for only where every new message is watched: a part
  // of them would tell some marks and not others.
  lpChanges->bWhole = lpEnd->bAllWatched && !FindMarks(hFile, lpEnd, lpChanges);
}

void Unwatch(LISTEND *lpEnd, int i) {
  memmove(&lpEnd->aWatched[i], &lpEnd->aWatched[i + 1], (size_t)(lpEnd->nWatched - i - 1) * sizeof lpEnd->aWatched[0]);
  lpEnd->nWatched--;
}

// The watched messages now read told and no longer watched; the last
// record's bytes as they stand now.
void TellMarks(HFILE hFile, const CHANGES *lpChanges, MARKEDPROC lpfnMarked, LPVOID lpContext, LISTEND *lpEnd) {
  for (int k = 0; k < lpChanges->nMarked; k++) lpfnMarked(lpEnd->aWatched[lpChanges->aiMarked[k]].lNumber, lpContext);
  for (int k = lpChanges->nMarked - 1; k >= 0; k--) Unwatch(lpEnd, lpChanges->aiMarked[k]);
  const BYTE *lpLast = lpEnd->lNumber > 0 ? FilePeekAt(hFile, lpEnd->lLastStart, (UINT)lpEnd->cbLast, NULL) : NULL;
  if (lpLast) memcpy(lpEnd->abLast, lpLast, (size_t)lpEnd->cbLast);
}

// Hands on what changed: the marks, then the records past the list's end.
BOOL ListAdded(HFILE hFile, const CHANGES *lpChanges, const LISTCALLS *lpCalls, MARKEDPROC lpfnMarked,
               LPVOID lpContext, RECORDWALK *lpWalk, LISTEND *lpEnd) {
  VPWalkStart(lpWalk);
  lpWalk->lNext = lpEnd->lEnd;
  lpWalk->lNumber = lpEnd->lNumber;
  if (lpCalls->lpfnBegin) lpCalls->lpfnBegin(lpContext);
  TellMarks(hFile, lpChanges, lpfnMarked, lpContext, lpEnd);
  if (!HandOn(hFile, lpCalls, lpContext, lpWalk, lpEnd)) {
    lpEnd->bListed = 0;
    return 0;
  }
  lpEnd->llMtimeNs = lpChanges->info.llMtimeNs;
  if (lpWalk->lNumber == lpEnd->lNumber) return 1;  // marks alone: the end stays where it was
  NoteEnd(hFile, lpWalk, lpEnd);
  return 1;
}

// The mailbox lpBox locked (with bMayForce as LockMailbox takes it) and
// opened as wStyle says: lpfnWork on it (hFile HFILE_ERROR when none is
// there), or 0 with VPErrorText when the lock was not had or the mailbox
// could not be opened.
template <typename Work>
BOOL WithListedMailbox(const MAILBOXREF *lpRef, UINT wStyle, BOOL bMayForce, Work lpfnWork) {
  VPClearFailure();
  if (lpRef->lpDir) VPBeginInDirectory(lpRef->lpName, lpRef->lpDir);
  LPCSTR lpBox = lpRef->lpName;
  BOOL bDone = 0;
  if (LockMailbox(lpBox, bMayForce)) {
    HFILE hFile = OpenVPFile(lpBox, MAILBOX_EXT, wStyle);
    int iErr = FileLastError();
    if (hFile != HFILE_ERROR || iErr == ENOENT) {
      bDone = lpfnWork(lpBox, hFile);
    } else {
      wsprintf(VPErrorText, "cannot open %s.%s: %s", lpBox, MAILBOX_EXT, FileErrorText(iErr));
      VPFailure = VPFAIL_OTHER;
    }
    if (hFile != HFILE_ERROR) _lclose(hFile);
    UnlockUser(lpBox);
  }
  if (lpRef->lpDir) VPEndInDirectory(lpRef->lpName);
  return bDone;
}

// Message lNumber is not the one listed, or is gone.
BOOL NotListed(LONG lNumber) {
  wsprintf(VPErrorText, "message %d is no longer the one listed", (int)lNumber);
  VPFailure = VPFAIL_CHANGED;
  return 0;
}

// The listed file is still the one at the name, no shorter, and lStart one
// of its listed records. Else VPFAIL_CHANGED.
BOOL StillListed(HFILE hFile, const LISTEND *lpEnd, LONG lNumber, FILEOFF lStart) {
  FILEINFO info;
  if (hFile != HFILE_ERROR && FileInfoOf(hFile, &info) == 0 && lpEnd->bListed && lpEnd->bThere &&
      info.ullDev == lpEnd->ullDev && info.ullIno == lpEnd->ullIno && info.llSize >= lpEnd->lEnd && lStart >= 0 &&
      lStart < lpEnd->lEnd && lNumber >= 1 && lNumber <= lpEnd->lNumber)
    return 1;
  return NotListed(lNumber);
}

}  // namespace

BOOL VPListMailboxNoting(const MAILBOXREF *lpRef, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk,
                         LISTEND *lpEnd) {
  VPWalkStart(lpWalk);
  lpEnd->bListed = 0;
  return WithListedMailbox(lpRef, OF_READ, 0, [&](LPCSTR lpBox, HFILE hFile) {
    return ListWhole(lpBox, hFile, lpCalls, lpContext, lpWalk, lpEnd);
  });
}

BOOL VPListMailboxOf(const MAILBOXREF *lpRef, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  static LISTEND end;  // not kept: the list is made whole every time
  return VPListMailboxNoting(lpRef, lpCalls, lpContext, lpWalk, &end);
}

BOOL VPListMailbox(const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk) {
  MAILBOXREF own = {NULL, WhoIAm};
  return VPListMailboxOf(&own, lpCalls, lpContext, lpWalk);
}

BOOL VPRefreshList(const MAILBOXREF *lpRef, const LISTCALLS *lpWhole, const LISTCALLS *lpAdded, MARKEDPROC lpfnMarked,
                   LPVOID lpContext, RECORDWALK *lpWalk, LISTEND *lpEnd) {
  VPWalkStart(lpWalk);
  return WithListedMailbox(lpRef, OF_READ, 0, [&](LPCSTR lpBox, HFILE hFile) {
    static CHANGES changes;  // a look's findings: too large for the stack of a window procedure's call
    LookForChanges(hFile, lpEnd, &changes);
    if (changes.bWhole) return ListWhole(lpBox, hFile, lpWhole, lpContext, lpWalk, lpEnd);
    lpWalk->lNumber = lpEnd->lNumber;
    if (changes.bNone) return (BOOL)1;
    return ListAdded(hFile, &changes, lpAdded, lpfnMarked, lpContext, lpWalk, lpEnd);
  });
}

namespace {

// This station marked message lNumber read in the file the list is up to
// date with (its size and time as listed before the write): the list takes
// the mark as its own, so the next refresh finds nothing changed.
void NoteOwnMark(HFILE hFile, const FILEINFO *lpBefore, LONG lNumber, LISTEND *lpEnd) {
  FILEINFO after;
  if (lpBefore->llSize != lpEnd->llSize || lpBefore->llMtimeNs != lpEnd->llMtimeNs || FileInfoOf(hFile, &after) != 0 ||
      after.llSize != lpEnd->llSize)
    return;
  lpEnd->llMtimeNs = after.llMtimeNs;
  for (int i = 0; i < lpEnd->nWatched; i++)
    if (lpEnd->aWatched[i].lNumber == lNumber) Unwatch(lpEnd, i--);
  if (lNumber == lpEnd->lNumber) {
    const BYTE *lpLast = FilePeekAt(hFile, lpEnd->lLastStart, (UINT)lpEnd->cbLast, NULL);
    if (lpLast) memcpy(lpEnd->abLast, lpLast, (size_t)lpEnd->cbLast);
  }
}

}  // namespace

BOOL VPReadListed(const MAILBOXREF *lpRef, LISTEND *lpEnd, LONG lNumber, FILEOFF lStart, const MSGEXPECT *lpExpect,
                  BOOL bMarkRead, BOOL bMayForce, MailMsg *lpMsg, LPSTR lpText, LONG cbText) {
  return WithListedMailbox(lpRef, bMarkRead ? OF_READWRITE : OF_READ, bMayForce, [&](LPCSTR lpBox, HFILE hFile) {
    if (!StillListed(hFile, lpEnd, lNumber, lStart)) return (BOOL)0;
    memset(lpMsg, 0, sizeof *lpMsg);
    if (_llseek(hFile, lStart, 0) != lStart || VPReadRecord(hFile, lpMsg, 0, lpText, cbText) != MSG_OK) {
      wsprintf(VPErrorText, "cannot read message %d of mailbox %s.vp", (int)lNumber, lpBox);
      VPFailure = VPFAIL_OTHER;
      return (BOOL)0;
    }
    if (!VPIsExpectedMessage(lpMsg, lNumber, lpExpect)) return NotListed(lNumber);
    if (!bMarkRead || lpMsg->state == STATE_READ) return (BOOL)1;
    FILEINFO before;
    BOOL bBefore = FileInfoOf(hFile, &before) == 0;
    MailMsg marked = *lpMsg;
    BOOL bMarked = _llseek(hFile, lStart, 0) == lStart && VPReadRecord(hFile, &marked, 1, NULL, 0) == MSG_OK &&
                   FileCommit(hFile) == 0;
    if (bMarked && bBefore) NoteOwnMark(hFile, &before, lNumber, lpEnd);
    if (!bMarked) {
      wsprintf(VPErrorText, "cannot mark message %d of mailbox %s.vp read: %s", (int)lNumber, lpBox,
               FileErrorText(FileLastError()));
      VPFailure = VPFAIL_OTHER;
      return (BOOL)0;
    }
    lpMsg->state = STATE_READ;
    return (BOOL)1;
  });
}
