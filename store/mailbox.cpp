// Mailbox operations: deliver, fetch (marking read), delete and repair, each
// one locked transaction on one mailbox file.
#include "store/mailbox.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>
#include <ctime>

static void FileError(LPCSTR lpWhat, LPCSTR lpBase, LPCSTR lpExt) {
  wsprintf(VPErrorText, "cannot %s %s.%s: %s", lpWhat, lpBase, lpExt, FileErrorText(FileLastError()));
}

void VPClearFailure(void) {
  VPErrorText[0] = 0;
  VPWarningText[0] = 0;
  VPFailure = VPFAIL_NONE;
}

// 1 when the walk stopped at a read that failed, VPErrorText then saying so:
// nothing may be concluded from it about what lies behind.
static BOOL WalkFailed(const RECORDWALK *lpWalk, LPCSTR lpUser) {
  if (lpWalk->iReadError == 0) return 0;
  VPDescribeReadError(lpWalk, lpUser, VPErrorText, sizeof VPErrorText);
  return 1;
}

// 1 (VPErrorText set) when the walk found the end of the mailbox before
// lSize, the size the server gave at the open (-1: not known): no one
// writes under the lock, so reads that end there (a share that answers
// from an older copy of the file) only look like its end, and a copy that
// took them for it would drop the records behind. A record cut short, or
// damage at the end, reaches the end by the size asked anew.
static BOOL WalkEndedShort(const RECORDWALK *lpWalk, LPCSTR lpUser, FILEOFF lSize) {
  FILEOFF lReached = lpWalk->lDamageTo > lpWalk->lNext ? lpWalk->lDamageTo : lpWalk->lNext;
  if (lSize < 0 || lpWalk->lCutAt >= 0 || lReached >= lSize) return 0;
  wsprintf(VPErrorText, "mailbox %s.vp could be read only to byte %lld of its %lld; it was left as it was", lpUser,
           (long long)lReached, (long long)lSize);
  return 1;
}

// Prefixes VPErrorText with who did not get the message.
static void NameRecipient(LPCSTR lpRecipient) {
  char reason[sizeof VPErrorText];
  lstrcpy(reason, VPErrorText);
  wsprintf(VPErrorText, "%s did not receive the message: %s", lpRecipient, reason);
}

// Above zero while an operation works on a file of a directory its caller
// named (MAILBOXREF): a file of the user's own, whose new files are made
// the user's alone.
static int nOwnFiles = 0;

// Gives a file just created among the user's own files mode 0600. A mode
// left wider lets nobody in all the same: the private folder is 0700.
static void MakeOwnFilePrivate(HFILE hFile) {
  FILEINFO info;
  if (nOwnFiles == 0 || hFile == HFILE_ERROR || FileInfoOf(hFile, &info) != 0) return;
  info.uMode = PRIVATE_FILE_MODE;
  FileTakeAccessOf(hFile, &info);
}

// Copies the bytes [lFrom, lTo) of hSource to the current position of hDest.
// Returns 1 when all of them were read and handed on.
static BOOL CopyRawBytes(HFILE hSource, HFILE hDest, FILEOFF lFrom, FILEOFF lTo) {
  return lFrom >= lTo || FileCopyRange(hSource, lFrom, hDest, lTo - lFrom) == lTo - lFrom;
}

// ---------------------------------------------------------------------------
// Delivery
// ---------------------------------------------------------------------------

// Makes the mailbox ready for a record to be appended at its end, which it
// returns (-1: refused, VPErrorText says why). A station that died while
// appending leaves a record cut short at the end, and every record appended
// after it would be read as part of it: such a tail is cut back, but only in
// a file that begins with a whole record, which no file but a mailbox does.
// A file that holds no whole record at all is no mailbox (a file of someone
// else's put in its place): nothing is appended to it. Damage in the middle
// or at the end (and a mailbox whose first messages were deleted before a
// damaged stretch) is left for its owner to see and repair: the new record
// goes behind it, where the walk finds it.
static FILEOFF PrepareTail(HFILE hFile, LPCSTR lpUser, FILEOFF lSize) {
  if (lSize == 0 || VPEndsWithWholeRecord(hFile, lSize)) return lSize;
  RECORDWALK walk;
  MailMsg local;
  memset(&local, 0, sizeof local);
  VPWalkStart(&walk);
  BOOL bBeginsWhole = 0;
  while (VPWalkNext(hFile, &walk, &local, NULL, 0) == MSG_OK)
    if (walk.lNumber == 1) bBeginsWhole = walk.lRecordStart == 0;
  if (WalkFailed(&walk, lpUser)) return -1;
  if (walk.lNumber == 0) {
    wsprintf(VPErrorText, "%s.vp is not a mailbox (it holds no message); nothing was written to it", lpUser);
    return -1;
  }
  if (walk.lCutAt < 0 || !bBeginsWhole) return lSize;
  if (FileTruncate(hFile, walk.lCutAt) != 0) {
    FileError("repair the end of", lpUser, MAILBOX_EXT);
    return -1;
  }
  return walk.lCutAt;
}

// Opens the mailbox of lpUser for reading and writing, creating it when it
// is absent, and never truncates it: an existence test answered from a
// share's cache ("missing" for a file that is there) must not empty a
// mailbox, so the open itself decides. The append must land at the true
// end, past what another station appended: the size is the server's.
static HFILE OpenMailboxToAppend(LPCSTR lpUser) {
  HFILE hFile = OpenVPFile(lpUser, MAILBOX_EXT, OF_READWRITE | OF_FRESHSIZE);
  if (hFile != HFILE_ERROR || FileLastError() != ENOENT) return hFile;
  hFile = OpenVPFile(lpUser, MAILBOX_EXT, OF_CREATE_EXCL | OF_READWRITE);
  MakeOwnFilePrivate(hFile);
  if (hFile != HFILE_ERROR || FileLastError() != EEXIST) return hFile;
  return OpenVPFile(lpUser, MAILBOX_EXT, OF_READWRITE | OF_FRESHSIZE);  // another station created it meanwhile
}

// Appends the record at lEnd and makes it durable. Closes the file.
// Returns 1 when the record is in the mailbox: a failure past the commit (a
// close that fails) is a warning then, since the message is there and
// sending it again would make a second one. When the record cannot be made
// durable it is cut back off (0, not delivered); should even the cut fail,
// the record stands in the file, and the delivery counts as made, with a
// warning that it may not be on disk yet.
static BOOL AppendAndCommit(HFILE hFile, LPCSTR lpUser, FILEOFF lEnd) {
  _llseek(hFile, lEnd, 0);
  WriteMailMsgData(hFile);
  if (FileCommit(hFile) == 0) {
    if (_lclose(hFile) != 0)
      wsprintf(VPWarningText, "%s received the message, but closing %s.vp failed: %s", lpUser, lpUser,
               FileErrorText(FileLastError()));
    return 1;
  }
  FileError("write", lpUser, MAILBOX_EXT);
  char szWhy[sizeof VPErrorText];
  lstrcpy(szWhy, VPErrorText);
  // The handle keeps the failed write: a commit after the cut reports it
  // again, so the cut's own result decides.
  BOOL bCutBack = FileTruncate(hFile, lEnd) == 0;
  FileCommit(hFile);
  _lclose(hFile);
  if (bCutBack) return 0;
  wsprintf(VPWarningText, "%s received the message, but it may not be on disk yet (%s)", lpUser, szWhy);
  VPErrorText[0] = 0;
  return 1;
}

// Appends the record to lpUser's mailbox (any mailbox file of the format
// in the directory of the operation under way). 1 when delivered.
static BOOL AppendTo(LPCSTR lpUser) {
  HFILE hFile = OpenMailboxToAppend(lpUser);
  if (hFile == HFILE_ERROR) {
    FileError("open", lpUser, MAILBOX_EXT);
    return 0;
  }
  FILEOFF lSize = _llseek(hFile, 0, 2);
  if (lSize < 0) FileError("read", lpUser, MAILBOX_EXT);
  FILEOFF lEnd = lSize < 0 ? -1 : PrepareTail(hFile, lpUser, lSize);
  // The last moment to find that the lock was broken while this station
  // stood still: past it, the record is written.
  if (lEnd >= 0 && VPTookLock(lpUser) && !VPHoldsLock(lpUser)) lEnd = -1;
  if (lEnd >= 0 && StopSignal()) {
    lstrcpy(VPErrorText, "stopped by a signal before the message was written");
    VPFailure = VPFAIL_CANCELLED;
    lEnd = -1;
  }
  if (lEnd < 0) {
    _lclose(hFile);
    return 0;
  }
  return AppendAndCommit(hFile, lpUser, lEnd);
}

BOOL WriteMailMsg(void) { return AppendTo(MasterMailMsg.recipient); }

// The mailbox a call names: a directory of its own is the operation's
// from here to EndMailbox, which returns bResult.
static void BeginMailbox(const MAILBOXREF *lpRef) {
  if (!lpRef->lpDir) return;
  VPBeginInDirectory(lpRef->lpName, lpRef->lpDir);
  nOwnFiles++;
}

static BOOL EndMailbox(const MAILBOXREF *lpRef, BOOL bResult) {
  if (!lpRef->lpDir) return bResult;
  VPEndInDirectory(lpRef->lpName);
  nOwnFiles--;
  return bResult;
}

// The user's own mailbox in the mail directory, as the entry points over
// WhoIAm name it.
static const MAILBOXREF *OwnMailbox(MAILBOXREF *lpRef) {
  lpRef->lpDir = NULL;
  lpRef->lpName = WhoIAm;
  return lpRef;
}

// Delivery into a named mailbox, under its lock. A failure names who did
// not get the message (bNameRecipient), or stays the reason alone, which
// names the file (a file of the user's own has no recipient).
static BOOL DeliverUnderLock(LPCSTR lpUser, BOOL bNameRecipient) {
  BOOL bDone = LockMailbox(lpUser, 1);
  if (bDone) {
    bDone = VPShareKeepsLocks(lpUser) && AppendTo(lpUser);
    UnlockUser(lpUser);
  }
  if (!bDone && bNameRecipient) NameRecipient(lpUser);
  if (!bDone && VPFailure == VPFAIL_NONE) VPFailure = VPFAIL_OTHER;
  return bDone;
}

BOOL VPDeliverTo(const MAILBOXREF *lpRef) {
  VPClearFailure();
  if (!lpRef->lpName[0] || !VPIsPureChar(lpRef->lpName)) {
    wsprintf(VPErrorText, "\"%s\" names no mailbox file", lpRef->lpName);
    VPFailure = VPFAIL_OTHER;
    return 0;
  }
  BeginMailbox(lpRef);
  return EndMailbox(lpRef, DeliverUnderLock(lpRef->lpName, lpRef->lpDir == NULL));
}

BOOL VPAppendLocked(const MAILBOXREF *lpRef) {
  VPClearFailure();
  BeginMailbox(lpRef);
  BOOL bDone = AppendTo(lpRef->lpName);
  if (!bDone && VPFailure == VPFAIL_NONE) VPFailure = VPFAIL_OTHER;
  return EndMailbox(lpRef, bDone);
}

BOOL AppendMessage(void) {
  LPCSTR lpUser = MasterMailMsg.recipient;
  VPClearFailure();
  if (!lpUser[0] || !VPIsPureChar(lpUser) || lstrcmp(lpUser, DEFAULT_USER) == 0) {
    if (lstrcmp(lpUser, DEFAULT_USER) == 0)
      wsprintf(VPErrorText, "\"%s\" is reserved and names no user", lpUser);
    else
      wsprintf(VPErrorText, "\"%s\" is not a user name", lpUser);
    NameRecipient(lpUser);
    VPFailure = VPFAIL_OTHER;
    return 0;
  }
  return DeliverUnderLock(lpUser, 1);
}

// ---------------------------------------------------------------------------
// Fetch
// ---------------------------------------------------------------------------

// The message at that number is not the one the caller meant, or is gone.
static void NoteChangedMessage(LONG MessageNum, const MSGEXPECT *lpExpect) {
  if (lpExpect->lpTitle)
    wsprintf(VPErrorText, "message %d is no longer the one titled \"%s\"", (int)MessageNum, lpExpect->lpTitle);
  else
    wsprintf(VPErrorText, "message %d is no longer the one listed", (int)MessageNum);
  VPFailure = VPFAIL_CHANGED;
}

// Reads the record at lFrom again, into lpMessage and (its text) the text buffer.
static SHORT RereadAt(HFILE hFile, FILEOFF lFrom, MailMsg *lpMessage, BOOL bSetReadState) {
  _llseek(hFile, lFrom, 0);
  return ReadOneMsg(hFile, lpMessage, bSetReadState);
}

// Reads the record at lFrom into MasterMailMsg and the text buffer, marking
// it read on disk. The mailbox is opened to be written only now that the
// message is known to be there: a fetch that finds nothing changes nothing
// on disk, its modification time included. *lpFound holds what the walk
// read (a field the record lacks keeps it). 1 when read.
static BOOL MarkAndRead(LPCSTR lpBox, FILEOFF lFrom, const MailMsg *lpFound) {
  HFILE hFile = OpenVPFile(lpBox, MAILBOX_EXT, OF_READWRITE);
  if (hFile == HFILE_ERROR) {
    FileError("open", lpBox, MAILBOX_EXT);
    return 0;
  }
  MailMsg scratch = *lpFound;
  BOOL bRead = RereadAt(hFile, lFrom, &scratch, 1) == MSG_OK;
  if (bRead) MasterMailMsg = scratch;
  if (_lclose(hFile) != 0 && bRead) FileError("mark read in", lpBox, MAILBOX_EXT);
  return bRead;
}

// Walks the mailbox open for reading to message MessageNum and, when it is
// what lpExpect says, reads it again marking it read (bMark; else only
// reads it): only a record the walk found whole is ever written to. The records before it are passed over
// without copying their texts; a fetch that finds no such message leaves the
// last whole record's text in the text buffer, as a fetch that read every
// text through it would. 1 when found.
static BOOL FetchFromOpenMailbox(LPCSTR lpBox, HFILE hFile, LONG MessageNum, const MSGEXPECT *lpExpect, BOOL bMark) {
  MailMsg localMailMsg;
  memset(&localMailMsg, 0, sizeof localMailMsg);
  RECORDWALK walk;
  VPWalkStart(&walk);
  while ((MessageNum <= 0 || walk.lNumber < MessageNum) && VPWalkNext(hFile, &walk, &localMailMsg, NULL, 0) == MSG_OK) {
  }
  if (WalkFailed(&walk, lpBox)) return 0;
  BOOL bThere = walk.lNumber == MessageNum && MessageNum > 0;
  if (bThere && !VPIsExpectedMessage(&localMailMsg, MessageNum, lpExpect)) {
    NoteChangedMessage(MessageNum, lpExpect);
    return 0;
  }
  if (bThere && bMark) return MarkAndRead(lpBox, walk.lRecordStart, &localMailMsg);
  if (bThere) {
    MailMsg scratch = localMailMsg;
    BOOL bRead = RereadAt(hFile, walk.lRecordStart, &scratch, 0) == MSG_OK;
    if (bRead) MasterMailMsg = scratch;
    else FileError("read", lpBox, MAILBOX_EXT);
    return bRead;
  }
  if (walk.lNumber > 0) {
    MailMsg scratch = localMailMsg;
    RereadAt(hFile, walk.lRecordStart, &scratch, 0);
  }
  if (lpExpect && MessageNum > 0) NoteChangedMessage(MessageNum, lpExpect);
  else wsprintf(VPErrorText, "message %d does not exist", (int)MessageNum);
  return 0;
}

// The fetch of message MessageNum from the mailbox lpRef names, marking it
// read (bMark) or not.
static BOOL FetchFromRef(const MAILBOXREF *lpRef, LONG MessageNum, const MSGEXPECT *lpExpect, BOOL bMark) {
  VPClearFailure();
  LPCSTR lpBox = lpRef->lpName;
  BeginMailbox(lpRef);
  if (!LockMailbox(lpBox, 1)) return EndMailbox(lpRef, 0);
  BOOL bResult = 0;
  HFILE hFile = OpenVPFile(lpBox, MAILBOX_EXT, OF_READ);
  if (hFile == HFILE_ERROR && FileLastError() == ENOENT) {
    wsprintf(VPErrorText, "message %d does not exist: there is no mailbox %s.vp", (int)MessageNum, lpBox);
  } else if (hFile == HFILE_ERROR) {
    FileError("open", lpBox, MAILBOX_EXT);
  } else {
    bResult = FetchFromOpenMailbox(lpBox, hFile, MessageNum, lpExpect, bMark);
    _lclose(hFile);
  }
  UnlockUser(lpBox);
  if (!bResult && VPFailure == VPFAIL_NONE) VPFailure = VPFAIL_OTHER;
  return EndMailbox(lpRef, bResult);
}

BOOL VPFetchFrom(const MAILBOXREF *lpRef, LONG MessageNum, const MSGEXPECT *lpExpect) {
  return FetchFromRef(lpRef, MessageNum, lpExpect, 1);
}

BOOL VPPeekFrom(const MAILBOXREF *lpRef, LONG MessageNum, const MSGEXPECT *lpExpect) {
  return FetchFromRef(lpRef, MessageNum, lpExpect, 0);
}

BOOL VPReadChecked(LONG MessageNum, const MSGEXPECT *lpExpect) {
  MAILBOXREF own;
  return VPFetchFrom(OwnMailbox(&own), MessageNum, lpExpect);
}

BOOL ReadMessage(LONG MessageNum) { return VPReadChecked(MessageNum, NULL); }

// ---------------------------------------------------------------------------
// Copy, delete and repair
// ---------------------------------------------------------------------------

// Removes whatever stands at the scratch name (a file left by a station that
// died, or a link, FIFO or directory someone planted) and creates the
// scratch file anew, exclusively: what the copy writes can never land in a
// file behind a planted name. Returns the handle or HFILE_ERROR.
static HFILE CreateScratch(LPCSTR lpBase, LPCSTR lpExt) {
  char szPath[OFS_MAXPATHNAME];
  if (!VPBuildPath(szPath, lpBase, lpExt) || (FileRemovePath(szPath) != 0 && FileLastError() != ENOENT)) {
    FileError("remove", lpBase, lpExt);
    return HFILE_ERROR;
  }
  HFILE hDest = OpenVPFile(lpBase, lpExt, OF_CREATE_EXCL | OF_WRITE);
  if (hDest == HFILE_ERROR) FileError("create", lpBase, lpExt);
  return hDest;
}

// How a copy of a mailbox treats what it reads.
typedef struct tagCopyPlan {
  LONG lLeaveOut;        // the number of the message not copied (<= 0: none)
  BOOL bMustFind;        // fail when that message is not there
  const MSGEXPECT *lpExpect;  // with bMustFind and not NULL: what the message must be
  BOOL bRaw;             // copy records byte for byte (else in the writer's eight-field form)
  BOOL bMoveDamage;      // damaged bytes go to <user>.damaged (else they stay in the copy)
  HFILE hDamaged;        // <user>.damaged once opened, else HFILE_ERROR
  FILEOFF lDamagedStart; // its size before this copy added to it
  char szDamagedExt[UNIQUE_EXT_SIZE];  // where damaged bytes go: DAMAGED_EXT, or a name of its own (below)
  char szSteppedAround[128];  // why <user>.damaged could not take them ("" when it did)
  char szScratchExt[UNIQUE_EXT_SIZE];  // the rewrite's scratch copy, a name of its own per operation
  LPCSTR lpBox;          // the base name of the mailbox rewritten (a user's, or another file of the format)
  LEAVEOUTPROC lpfnLeaveOut;  // not NULL: the records it takes out are not copied either
  LPVOID lpLeaveOutContext;
  KEEPPROC lpfnKeep;     // not NULL: handed message lLeaveOut before the mailbox is replaced
  LPVOID lpKeepContext;
  LONG lMessages;        // out: whole records read
  FILEOFF lMovedBytes;   // out: damaged bytes that went to <user>.damaged
  int nMoved;            // out: stretches that did
  LONG lLeftOut;         // out: records lpfnLeaveOut took out
  MailMsg kept;          // out: message lLeaveOut as the walk read it, for lpfnKeep
  FILEOFF lKeptStart;    // out: where it starts
  FILEOFF lKeptPrev;     // out: where the record before it starts (-1 none): its text is a textless one's
} CopyPlan;

// What a copy is asked to do, as its callers name it; the rest of the plan
// starts empty.
typedef struct tagCopyAsk {
  LONG lLeaveOut = 0;                  // the number of the message not copied (<= 0: none)
  BOOL bMustFind = 0;                  // fail when that message is not there
  const MSGEXPECT *lpExpect = NULL;    // with bMustFind: what the message must be (NULL: anything)
  BOOL bRaw = 0;                       // copy records byte for byte (else in the writer's form)
  BOOL bMoveDamage = 0;                // damaged bytes go to <user>.damaged (else they stay in the copy)
  LEAVEOUTPROC lpfnLeaveOut = NULL;    // the records it takes out are not copied either
  LPVOID lpLeaveOutContext = NULL;
  KEEPPROC lpfnKeep = NULL;            // handed message lLeaveOut before the mailbox is replaced
  LPVOID lpKeepContext = NULL;
} CopyAsk;

static CopyPlan PlanCopy(const CopyAsk &ask) {
  CopyPlan plan = {ask.lLeaveOut,    ask.bMustFind,         ask.lpExpect, ask.bRaw,          ask.bMoveDamage,
                   HFILE_ERROR,      0,                     DAMAGED_EXT,  "",                "",
                   WhoIAm,           ask.lpfnLeaveOut,      ask.lpLeaveOutContext, ask.lpfnKeep, ask.lpKeepContext,
                   0,                0,                     0,            0,                 {},
                   0,                -1};
  return plan;
}

// Opens <user>.damaged to append to it, creating it when absent. What
// stands there and cannot take the bytes (a link, a FIFO, a directory,
// another's file this user may not write) is stepped around: the bytes go
// to a new file of a name of its own, <user>.damaged-<random>, which
// lpPlan names, with the reason. Nothing planted can stop a repair or a
// delete, or make the damaged bytes land outside a file of this user's.
static HFILE OpenDamagedFile(CopyPlan *lpPlan) {
  HFILE hFile = OpenVPFile(lpPlan->lpBox, DAMAGED_EXT, OF_READWRITE | OF_FRESHSIZE);
  if (hFile == HFILE_ERROR && FileLastError() == ENOENT) {
    hFile = OpenVPFile(lpPlan->lpBox, DAMAGED_EXT, OF_CREATE_EXCL | OF_WRITE);
    MakeOwnFilePrivate(hFile);
  }
  if (hFile == HFILE_ERROR) {
    wsprintf(lpPlan->szSteppedAround, "%s.damaged could not take them: %s", lpPlan->lpBox, FileErrorText(FileLastError()));
    VPUniqueExtension(lpPlan->szDamagedExt, DAMAGED_EXT);
    hFile = OpenVPFile(lpPlan->lpBox, lpPlan->szDamagedExt, OF_CREATE_EXCL | OF_WRITE);
    MakeOwnFilePrivate(hFile);
  }
  if (hFile == HFILE_ERROR || _llseek(hFile, 0, 2) < 0) {
    FileError("open", lpPlan->lpBox, lpPlan->szDamagedExt);
    if (hFile != HFILE_ERROR) _lclose(hFile);
    return HFILE_ERROR;
  }
  return hFile;
}

// Damaged bytes are never dropped unseen. In the own mailbox they go to
// <user>.damaged (appended, never overwritten): written back between other
// records, damaged bytes can read as the start of a record that runs on
// over the messages behind it and hides them. A copy between other files
// keeps them where they were.
static BOOL KeepDamage(HFILE hSource, HFILE hDest, CopyPlan *lpPlan, FILEOFF lFrom, FILEOFF lTo) {
  if (lFrom >= lTo) return 1;
  if (!lpPlan->bMoveDamage) return CopyRawBytes(hSource, hDest, lFrom, lTo);
  if (lpPlan->hDamaged == HFILE_ERROR) {
    lpPlan->hDamaged = OpenDamagedFile(lpPlan);
    if (lpPlan->hDamaged == HFILE_ERROR) return 0;
    lpPlan->lDamagedStart = _llseek(lpPlan->hDamaged, 0, 1);
  }
  lpPlan->nMoved++;
  lpPlan->lMovedBytes += lTo - lFrom;
  return CopyRawBytes(hSource, lpPlan->hDamaged, lFrom, lTo);
}

// A record to be written anew (at lStart) is read again, with its text. One
// that lacks a text field takes the text of the record before it, as a walk
// that read every text gives it: that record's text is read first when the
// buffer does not hold it (bTextHeld). Returns 1, or 0 when a read failed.
static BOOL ReadWithText(HFILE hSource, FILEOFF lStart, FILEOFF lPrevStart, BOOL bTextHeld, LPSTR lpText) {
  if (!bTextHeld && lPrevStart >= 0) {
    MailMsg before;
    memset(&before, 0, sizeof before);
    if (_llseek(hSource, lPrevStart, 0) != lPrevStart || VPReadRecord(hSource, &before, 0, lpText, TEXT_BUFFER_SIZE) != MSG_OK)
      return 0;
  }
  return _llseek(hSource, lStart, 0) == lStart && VPReadRecord(hSource, &MasterMailMsg, 0, lpText, TEXT_BUFFER_SIZE) == MSG_OK;
}

// Notes where the message left out stands, for the plan's keeper.
static void NoteKept(CopyPlan *lpPlan, const RECORDWALK *lpWalk, FILEOFF lPrevStart) {
  lpPlan->kept = MasterMailMsg;
  lpPlan->lKeptStart = lpWalk->lRecordStart;
  lpPlan->lKeptPrev = lPrevStart;
}

// Walks the source and writes to hDest what the plan keeps. The records pass
// through MasterMailMsg (cleared first); the walk passes over their texts.
// A record that would be written back byte for byte as it was read is
// copied as it is, from the source's buffer, where the walk has just read
// it; others are read again with their texts and written anew in the
// writer's form.
// lSourceSize is the source's size as the server gave it at the open (-1:
// not known): a walk that ends before it fails the copy. Returns 1, or 0
// with VPErrorText set.
static BOOL CopyRecords(HFILE hSource, HFILE hDest, LPCSTR lpBase, FILEOFF lSourceSize, CopyPlan *lpPlan) {
  RECORDWALK walk;
  VPWalkStart(&walk);
  // A field that a record lacks keeps the value of the record before it, as
  // the list shows it; it must not take what the program last had in hand.
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  LPSTR lpText = lpPlan->bRaw ? NULL : (LPSTR)GlobalLock(hMasterText);
  FILEOFF lPrevStart = -1;  // the record before this one, -1 none
  BOOL bOk = 1, bFound = 0, bTextHeld = 0;
  while (bOk && VPWalkNext(hSource, &walk, &MasterMailMsg, NULL, 0) == MSG_OK) {
    bOk = KeepDamage(hSource, hDest, lpPlan, walk.lDamageFrom, walk.lDamageTo);
    FILEOFF lPrev = lPrevStart;
    BOOL bHeld = bTextHeld;
    lPrevStart = walk.lRecordStart;
    bTextHeld = 0;
    if (walk.lNumber == lpPlan->lLeaveOut) {
      bFound = VPIsExpectedMessage(&MasterMailMsg, walk.lNumber, lpPlan->lpExpect);
      if (bFound) {
        NoteKept(lpPlan, &walk, lPrev);
        continue;
      }
    }
    if (lpPlan->lpfnLeaveOut && lpPlan->lpfnLeaveOut(&MasterMailMsg, lpPlan->lpLeaveOutContext)) {
      lpPlan->lLeftOut++;
      continue;
    }
    if (lpPlan->bRaw || walk.bAsWritten) {
      bOk = bOk && CopyRawBytes(hSource, hDest, walk.lRecordStart, walk.lRecordEnd);
    } else {
      bOk = bOk && lpText && ReadWithText(hSource, walk.lRecordStart, lPrev, bHeld, lpText);
      bTextHeld = bOk;
      if (bOk) WriteMailMsgData(hDest);
    }
  }
  if (lpText) GlobalUnlock(hMasterText);
  bOk = bOk && !WalkFailed(&walk, lpBase) && !WalkEndedShort(&walk, lpBase, lSourceSize);
  bOk = bOk && KeepDamage(hSource, hDest, lpPlan, walk.lDamageFrom, walk.lDamageTo);
  if (bOk && walk.lCutAt >= 0 && lpPlan->bMoveDamage)
    bOk = KeepDamage(hSource, hDest, lpPlan, walk.lCutAt, _llseek(hSource, 0, 2));
  lpPlan->lMessages = walk.lNumber;
  if (!bOk && !VPErrorText[0]) FileError("copy", lpBase, MAILBOX_EXT);
  else if (lpPlan->bMustFind && !bFound && lpPlan->lpExpect)
    NoteChangedMessage(lpPlan->lLeaveOut, lpPlan->lpExpect);
  else if (lpPlan->bMustFind && !bFound)
    wsprintf(VPErrorText, "message %d does not exist: mailbox %s.vp holds %d", (int)lpPlan->lLeaveOut, lpBase,
             (int)walk.lNumber);
  return bOk && (bFound || !lpPlan->bMustFind);
}

// Makes the written copy durable and gives it the access of the file it
// will replace. Closes hDest. Returns 1, or 0 with VPErrorText set.
static BOOL FinishCopy(HFILE hDest, LPCSTR lpBase, LPCSTR lpExt, const FILEINFO *lpAccess) {
  BOOL bWritten = FileCommit(hDest) == 0;
  if (!bWritten) FileError("write", lpBase, lpExt);
  if (bWritten && lpAccess && FileTakeAccessOf(hDest, lpAccess) != 0) {
    FileError("set the access of", lpBase, lpExt);
    bWritten = 0;
  }
  if (_lclose(hDest) != 0 && bWritten) {
    FileError("write", lpBase, lpExt);
    bWritten = 0;
  }
  return bWritten;
}

// Copies the source to a new scratch destination as the plan says. On
// success returns 1 with the destination durable; on failure removes it.
static BOOL CopyMailbox(LPCSTR lpDestBase, LPCSTR lpDestExt, LPCSTR lpSourceBase, LPCSTR lpSourceExt,
                        CopyPlan *lpPlan) {
  // The size asked of the server (OF_FRESHSIZE), not a cached one: the
  // copy replaces the source, so it must read every byte another station
  // appended.
  HFILE hSource = OpenVPFile(lpSourceBase, lpSourceExt, OF_READ | OF_FRESHSIZE);
  if (hSource == HFILE_ERROR) {
    FileError("open", lpSourceBase, lpSourceExt);
    return 0;
  }
  FILEINFO access;
  BOOL bAccess = FileInfoOf(hSource, &access) == 0;
  HFILE hDest = CreateScratch(lpDestBase, lpDestExt);
  if (hDest == HFILE_ERROR) {
    _lclose(hSource);
    return 0;
  }
  BOOL bOk = CopyRecords(hSource, hDest, lpSourceBase, bAccess ? (FILEOFF)access.llSize : -1, lpPlan);
  _lclose(hSource);
  if (bOk) {
    bOk = FinishCopy(hDest, lpDestBase, lpDestExt, bAccess ? &access : NULL);
  } else {
    _lclose(hDest);
  }
  if (!bOk) OpenVPFile(lpDestBase, lpDestExt, OF_DELETE);
  return bOk;
}

BOOL NotchCopy(LPCSTR lpDestBase, LPCSTR lpDestExt, LPCSTR lpSourceBase, LPCSTR lpSourceExt, LONG MessageNum) {
  CopyPlan plan = PlanCopy({.lLeaveOut = MessageNum});
  if (!CopyMailbox(lpDestBase, lpDestExt, lpSourceBase, lpSourceExt, &plan)) return 0;
  OpenVPFile(lpSourceBase, lpSourceExt, OF_DELETE);
  return 1;
}

// 1 (VPErrorText set) when a stop signal came: the rewrite gives up before
// it replaces anything.
static BOOL RewriteStopped(LPCSTR lpBox) {
  if (!StopSignal()) return 0;
  wsprintf(VPErrorText, "stopped by a signal; mailbox %s.vp was left as it was", lpBox);
  VPFailure = VPFAIL_CANCELLED;
  return 1;
}

// Renames the finished scratch copy over <user>.vp: at every moment one
// whole mailbox exists under one of the names. The lock is checked right
// before: a station that was stopped long enough to lose it replaces
// nothing, and so does one that a stop signal reached.
static BOOL ReplaceMailbox(LPCSTR lpBox, LPCSTR lpScratchExt) {
  char szTmp[OFS_MAXPATHNAME], szBox[OFS_MAXPATHNAME];
  if (RewriteStopped(lpBox) || !VPHoldsLock(lpBox)) {
    OpenVPFile(lpBox, lpScratchExt, OF_DELETE);
    return 0;
  }
  if (!VPBuildPath(szTmp, lpBox, lpScratchExt) || !VPBuildPath(szBox, lpBox, MAILBOX_EXT) || FileRename(szTmp, szBox) != 0) {
    FileError("replace", lpBox, MAILBOX_EXT);
    OpenVPFile(lpBox, lpScratchExt, OF_DELETE);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Leftovers of operations that were killed
// ---------------------------------------------------------------------------

// The extensions of the names of its own an operation makes beside a
// user's files and removes again; a station killed in between leaves them.
// A scratch copy only the lock's holder writes, so under the lock every one
// is a leftover; a lock moved aside or a clock probe lives for
// milliseconds, so one older than the stale age is.
static const struct {
  const char *lpPrefix;  // "<user>." is before it, "-<random>" after it
  BOOL bAnyAge;          // a leftover whatever its age
} LEFTOVERS[] = {{SCRATCH_EXT "-", 1}, {ASIDE_EXT "-", 0}, {CLOCK_PROBE_EXT "-", 0}};

typedef struct tagLEFTOVERSCAN {
  char szDir[OFS_MAXPATHNAME];  // the mail directory
  long long llNowNs;            // this station's clock
  LPCSTR lpBox;                 // whose leftovers: the mailbox's base name
} LEFTOVERSCAN;

// Removes lpName when it is one of this user's leftovers: a plain file of
// this account (what another account made is not this user's to remove).
static void RemoveIfLeftover(LPCSTR lpName, LPVOID lpContext) {
  const LEFTOVERSCAN *lpScan = (const LEFTOVERSCAN *)lpContext;
  int iBase = lstrlen(lpScan->lpBox);
  if (strncmp(lpName, lpScan->lpBox, (size_t)iBase) != 0 || lpName[iBase] != '.') return;
  LPCSTR lpExt = lpName + iBase + 1;
  for (const auto &kind : LEFTOVERS) {
    size_t cb = strlen(kind.lpPrefix);
    if (strncmp(lpExt, kind.lpPrefix, cb) != 0 || lstrlen(lpExt) != (int)cb + 16) continue;
    char szPath[OFS_MAXPATHNAME];
    FILEINFO info;
    if (!VPBuildPath(szPath, lpScan->lpBox, lpExt) || FileLookAt(szPath, &info) != 0) return;
    BOOL bOld = lpScan->llNowNs - info.llMtimeNs > (long long)VPLockSettings.iStaleSeconds * 1000000000LL;
    if (info.uType == S_IFREG && info.uLinks == 1 && info.uUid == (unsigned)geteuid() && (kind.bAnyAge || bOld))
      OpenVPFile(lpScan->lpBox, lpExt, OF_DELETE);
    return;
  }
}

// Under the mailbox's lock: removes what killed operations of this user left.
// A directory that cannot be read leaves them for a later turn.
static void CleanLeftovers(LPCSTR lpBox) {
  LEFTOVERSCAN scan;
  scan.llNowNs = ClockRealtimeNs();
  scan.lpBox = lpBox;
  if (VPOperationDirectory(scan.szDir)) FileListDirectory(scan.szDir, RemoveIfLeftover, &scan);
}

// Makes the damaged bytes that a copy moved durable before the mailbox
// loses them; when the copy failed, takes them back out. Closes the file.
static BOOL SettleDamagedFile(CopyPlan *lpPlan, BOOL bCopied) {
  if (lpPlan->hDamaged == HFILE_ERROR) return bCopied;
  if (!bCopied) FileTruncate(lpPlan->hDamaged, lpPlan->lDamagedStart);  // a failed copy adds nothing there
  BOOL bKept = FinishCopy(lpPlan->hDamaged, lpPlan->lpBox, lpPlan->szDamagedExt, NULL);
  lpPlan->hDamaged = HFILE_ERROR;
  if (!bCopied && lpPlan->szSteppedAround[0]) OpenVPFile(lpPlan->lpBox, lpPlan->szDamagedExt, OF_DELETE);  // made for nothing
  if (bCopied && !bKept) OpenVPFile(lpPlan->lpBox, lpPlan->szScratchExt, OF_DELETE);
  return bCopied && bKept;
}

// The walk before a rewrite that may not be needed: 1 when the mailbox
// holds a record the plan's lpfnLeaveOut (if any) takes out, or damage or a
// cut end; 0 when it holds none (lpPlan->lMessages: its messages) or cannot
// be read (VPErrorText set).
static BOOL NeedsRewrite(CopyPlan *lpPlan) {
  HFILE hFile = OpenVPFile(lpPlan->lpBox, MAILBOX_EXT, OF_READ);
  if (hFile == HFILE_ERROR) {
    FileError("open", lpPlan->lpBox, MAILBOX_EXT);
    return 0;
  }
  MailMsg local;
  memset(&local, 0, sizeof local);
  RECORDWALK walk;
  VPWalkStart(&walk);
  BOOL bLeavesOut = 0;
  while (!bLeavesOut && VPWalkNext(hFile, &walk, &local, NULL, 0) == MSG_OK)
    bLeavesOut = lpPlan->lpfnLeaveOut && lpPlan->lpfnLeaveOut(&local, lpPlan->lpLeaveOutContext);
  _lclose(hFile);
  lpPlan->lMessages = walk.lNumber;
  if (WalkFailed(&walk, lpPlan->lpBox)) return 0;
  return bLeavesOut || walk.nDamaged > 0 || walk.lCutAt >= 0;
}

// Hands the message the copy left out to the plan's keeper, read again from
// the mailbox (which is as it was) with its text. 1 when the keeper took it.
static BOOL KeepLeftOut(CopyPlan *lpPlan) {
  HFILE hSource = OpenVPFile(lpPlan->lpBox, MAILBOX_EXT, OF_READ);
  if (hSource == HFILE_ERROR) {
    FileError("open", lpPlan->lpBox, MAILBOX_EXT);
    return 0;
  }
  MasterMailMsg = lpPlan->kept;
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  BOOL bRead = lpText && ReadWithText(hSource, lpPlan->lKeptStart, lpPlan->lKeptPrev, 0, lpText);
  if (lpText) GlobalUnlock(hMasterText);
  _lclose(hSource);
  if (!bRead) {
    FileError("read", lpPlan->lpBox, MAILBOX_EXT);
    return 0;
  }
  return lpPlan->lpfnKeep(lpPlan->lpKeepContext);
}

// Damaged bytes that went to a file of a name of their own are told as a
// warning: the user must learn where they are.
static void NoteSteppedAround(const CopyPlan *lpPlan, BOOL bDone) {
  if (!bDone || !lpPlan->szSteppedAround[0] || lpPlan->nMoved == 0) return;
  wsprintf(VPWarningText, "the damaged bytes of %s.vp went to %s.%s, as %s", lpPlan->lpBox, lpPlan->lpBox, lpPlan->szDamagedExt,
           lpPlan->szSteppedAround);
}

// The rewrite itself, under the mailbox's lock: the copy as planned to a
// scratch file (damage to <user>.damaged), the message left out handed to
// the plan's keeper, then the rename over <user>.vp.
static BOOL RewriteLocked(CopyPlan *lpPlan) {
  CleanLeftovers(lpPlan->lpBox);
  VPUniqueExtension(lpPlan->szScratchExt, SCRATCH_EXT);
  BOOL bCopied = CopyMailbox(lpPlan->lpBox, lpPlan->szScratchExt, lpPlan->lpBox, MAILBOX_EXT, lpPlan);
  if (bCopied && (RewriteStopped(lpPlan->lpBox) || (lpPlan->lpfnKeep && !KeepLeftOut(lpPlan)))) {
    OpenVPFile(lpPlan->lpBox, lpPlan->szScratchExt, OF_DELETE);
    bCopied = 0;
  }
  BOOL bResult = SettleDamagedFile(lpPlan, bCopied) && ReplaceMailbox(lpPlan->lpBox, lpPlan->szScratchExt);
  NoteSteppedAround(lpPlan, bResult);
  return bResult;
}

// Runs one rewrite of the own mailbox under its lock. With bOnlyIfNeeded a
// mailbox that holds nothing to take out or repair is left as it is (and 1
// returned); a rewrite that takes records out by lpfnLeaveOut has nothing
// to do in a mailbox that is not there.
static BOOL RewriteMailbox(CopyPlan *lpPlan, BOOL bOnlyIfNeeded) {
  VPClearFailure();
  if (!LockMailbox(lpPlan->lpBox, 1)) return 0;
  BOOL bResult = 0;
  if (OpenVPFile(lpPlan->lpBox, MAILBOX_EXT, OF_EXIST) == HFILE_ERROR) {
    bResult = lpPlan->lpfnLeaveOut != NULL;
    if (!bResult) wsprintf(VPErrorText, "there is no mailbox %s.vp", lpPlan->lpBox);
  } else if (bOnlyIfNeeded && !NeedsRewrite(lpPlan)) {
    bResult = VPErrorText[0] == 0;
  } else if (VPShareKeepsLocks(lpPlan->lpBox)) {
    bResult = RewriteLocked(lpPlan);
  }
  UnlockUser(lpPlan->lpBox);
  if (!bResult && VPFailure == VPFAIL_NONE) VPFailure = VPFAIL_OTHER;
  return bResult;
}

// The rewrite of the mailbox lpRef names, as the plan says.
static BOOL RewriteMailboxOf(const MAILBOXREF *lpRef, CopyPlan *lpPlan, BOOL bOnlyIfNeeded) {
  lpPlan->lpBox = lpRef->lpName;
  BeginMailbox(lpRef);
  return EndMailbox(lpRef, RewriteMailbox(lpPlan, bOnlyIfNeeded));
}

BOOL DeleteMessage(LONG MessageNum) {
  CopyPlan plan = PlanCopy({.lLeaveOut = MessageNum, .bMoveDamage = 1});
  MAILBOXREF own;
  return RewriteMailboxOf(OwnMailbox(&own), &plan, 0);
}

// The checked delete of message MessageNum, as the plan (which leaves it
// out) says.
static BOOL DeleteAsPlanned(const MAILBOXREF *lpRef, LONG MessageNum, CopyPlan *lpPlan) {
  if (MessageNum <= 0) {
    VPClearFailure();
    wsprintf(VPErrorText, "message %d does not exist", (int)MessageNum);
    VPFailure = VPFAIL_OTHER;
    return 0;
  }
  return RewriteMailboxOf(lpRef, lpPlan, 0);
}

BOOL VPDeleteFrom(const MAILBOXREF *lpRef, LONG MessageNum, const MSGEXPECT *lpExpect) {
  CopyPlan plan = PlanCopy({.lLeaveOut = MessageNum, .bMustFind = 1, .lpExpect = lpExpect, .bMoveDamage = 1});
  return DeleteAsPlanned(lpRef, MessageNum, &plan);
}

BOOL VPDeleteChecked(LONG MessageNum, const MSGEXPECT *lpExpect) {
  MAILBOXREF own;
  return VPDeleteFrom(OwnMailbox(&own), MessageNum, lpExpect);
}

BOOL VPDeleteKeeping(LONG MessageNum, const MSGEXPECT *lpExpect, KEEPPROC lpfnKeep, LPVOID lpContext) {
  CopyPlan plan = PlanCopy({.lLeaveOut = MessageNum, .bMustFind = 1, .lpExpect = lpExpect, .bMoveDamage = 1,
                            .lpfnKeep = lpfnKeep, .lpKeepContext = lpContext});
  MAILBOXREF own;
  return DeleteAsPlanned(OwnMailbox(&own), MessageNum, &plan);
}

BOOL VPDeleteWhere(const MAILBOXREF *lpRef, LEAVEOUTPROC lpfnLeaveOut, LPVOID lpContext, LONG *lplLeftOut) {
  CopyPlan plan = PlanCopy({.bMoveDamage = 1, .lpfnLeaveOut = lpfnLeaveOut, .lpLeaveOutContext = lpContext});
  *lplLeftOut = 0;
  if (!RewriteMailboxOf(lpRef, &plan, 1)) return 0;
  *lplLeftOut = plan.lLeftOut;
  return 1;
}

BOOL VPRepairMailboxOf(const MAILBOXREF *lpRef, LPSTR lpReport, int cbReport) {
  lpReport[0] = 0;
  CopyPlan plan = PlanCopy({.bRaw = 1, .bMoveDamage = 1});
  if (!RewriteMailboxOf(lpRef, &plan, 1)) return 0;
  LPCSTR lpBox = lpRef->lpName;
  if (plan.nMoved == 0)
    wsprintfN(lpReport, cbReport, "mailbox %s.vp holds %d messages and no damage; nothing was changed", lpBox,
              (int)plan.lMessages);
  else
    wsprintfN(lpReport, cbReport, "moved %d damaged stretches (%lld bytes) from %s.vp to %s.%s; %d messages kept",
              plan.nMoved, (long long)plan.lMovedBytes, lpBox, lpBox, plan.szDamagedExt, (int)plan.lMessages);
  return 1;
}

BOOL VPRepairMailbox(LPSTR lpReport, int cbReport) {
  MAILBOXREF own;
  return VPRepairMailboxOf(OwnMailbox(&own), lpReport, cbReport);
}
