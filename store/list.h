// The one list operation: a user's mailbox walked under its lock, handing
// each whole record to the caller, for the window's list and the client's.
#ifndef VESK_STORE_LIST_H
#define VESK_STORE_LIST_H

#include "store/mailbox.h"
#include "store/walk.h"

// What the list hands its caller. The texts are never read into the text
// buffer (a dialog may be showing or composing in it): they are passed over,
// or read into the caller's own buffer.
typedef struct tagLISTCALLS {
  void (*lpfnBegin)(LPVOID lpContext);  // once the mailbox is open (or absent), before any record
  BOOL (*lpfnRecord)(LONG lNumber, const MailMsg *lpMsg, LPVOID lpContext);  // each whole record, in
                                                                               // order; 0 stops the list
  LPSTR lpText;  // each record's text goes here (its textLen bytes, zero-terminated, as VPReadRecord
                 // reads it) before lpfnRecord is called; NULL: the texts are passed over
  LONG cbText;   // bytes at lpText
} LISTCALLS;

// During lpfnRecord the caller's *lpWalk tells where the record handed on
// stands (lRecordStart, lRecordEnd), for a caller that reads it again later
// by its place (VPReadListed).

// Lists WhoIAm's mailbox under its lock, without leave to force (a lock
// in the way is described in VPErrorText, VPFAIL_BUSY or VPFAIL_STALE):
// lpfnBegin, then lpfnRecord for each whole record. *lpWalk tells how the
// walk ended (the damage passed over, a read that failed). Returns 1 when
// the list was made to the mailbox's end (an absent mailbox has no
// records); 0 when the lock was not had or the mailbox could not be opened
// (lpfnBegin was not called), when a read failed part way (the records
// before it were handed on; VPErrorText says where and why), or when
// lpfnRecord stopped it. The lock is released before the return.
BOOL VPListMailbox(const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk);

// As VPListMailbox, on the mailbox lpRef names.
BOOL VPListMailboxOf(const MAILBOXREF *lpRef, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk);

// ---------------------------------------------------------------------------
// A list kept up to date by what changed
// ---------------------------------------------------------------------------

// New messages whose stored state a refresh reads (two bytes each; one
// read when they lie close together, else one each, a round trip over a
// network) to see the read marks another station of the user made in
// place; past so many, a change in place is told only by reading the
// mailbox whole, and a delivery's refresh looks at no marks.
#define MAX_WATCHED_NEW 64
#define WATCH_SPAN_BYTES 16384  // watched states this close together are read in one

typedef struct tagWATCHEDNEW {
  LONG lNumber;      // the message's number
  FILEOFF lStateAt;  // where its state's value stands in the file
} WATCHEDNEW;

// Where a list of a mailbox ended: what VPRefreshList needs to take up only
// what changed since, and VPReadListed to read one record by its place.
typedef struct tagLISTEND {
  BOOL bListed;                  // a list was made (the rest is about it)
  BOOL bResumable;               // it ended at the file's end right after a whole record of the writer's layout
                                 // (or the file was empty or absent): records added later start at lEnd
  BOOL bThere;                   // a mailbox stood at the name
  unsigned long long ullDev, ullIno;  // which file it was
  long long llMtimeNs;           // its modification time then
  long long llSize;              // its size then
  FILEOFF lEnd;                  // one past the last whole record listed (0: none)
  LONG lNumber;                  // the whole records listed
  FILEOFF lLastStart;            // where the last of them starts (-1: none)
  LONG cbLast;                   // its bytes...
  BYTE abLast[RECORD_MAX_SIZE];  // ...as they were listed
  int nWatched;                  // new messages in aWatched
  BOOL bAllWatched;              // every message listed as new is in aWatched
  WATCHEDNEW aWatched[MAX_WATCHED_NEW];  // new messages whose state is looked at
} LISTEND;

// A message listed as new is now stored as read (another station, or this
// one, opened it); lNumber is its number in the list.
typedef void (*MARKEDPROC)(LONG lNumber, LPVOID lpContext);

// As VPListMailboxOf, and *lpEnd tells where the list ended (bListed 0 when
// no list was made).
BOOL VPListMailboxNoting(const MAILBOXREF *lpRef, const LISTCALLS *lpCalls, LPVOID lpContext, RECORDWALK *lpWalk,
                         LISTEND *lpEnd);

// Brings the list *lpEnd describes up to date under one lock of the mailbox,
// reading only what changed where that can be told:
// - nothing changed (the same file, size and modification time): nothing is
//   called, nothing read;
// - the mailbox grew (the same file, larger, the last record listed byte for
//   byte where it was, its state aside) and the bytes past the old end are
//   whole records: lpAdded->lpfnBegin, lpfnMarked for each watched new
//   message now read (when every new one is watched), then
//   lpAdded->lpfnRecord for each record past the old end, numbered on from
//   the list's (*lpWalk starts there);
// - only read marks changed (the same file and size, every new message
//   watched): lpAdded->lpfnBegin, then lpfnMarked for each;
// - anything else (another file at the name, a shorter one, the last record
//   changed, damage or a cut record past the old end, a list that ended
//   short, a change in place with new messages unwatched): the whole
//   mailbox is listed to lpWhole, as VPListMailboxOf does.
// *lpEnd is brought up to date. Returns as VPListMailboxOf: 1 when the list
// is up to date, 0 when not (the lock was not had, the mailbox could not be
// read: *lpEnd then says no list was made, unless nothing was called).
// A read mark another station made in the same interval as a delivery,
// while more new messages are listed than are watched, shows at the next
// whole list.
BOOL VPRefreshList(const MAILBOXREF *lpRef, const LISTCALLS *lpWhole, const LISTCALLS *lpAdded, MARKEDPROC lpfnMarked,
                   LPVOID lpContext, RECORDWALK *lpWalk, LISTEND *lpEnd);

// Reads message lNumber of the list *lpEnd describes, which the list saw
// start at lStart, into *lpMsg and its text into lpText (cbText bytes, as
// VPReadRecord; NULL: passed over), reading that record alone, under the
// mailbox's lock (with bMayForce, as LockMailbox takes it). With bMarkRead its stored state
// becomes STATE_READ (*lpMsg then says so). Refuses (0, VPFAIL_CHANGED,
// nothing written) when the file is not the one listed (another at the
// name, or shorter than the list) or the record there is not what lpExpect
// says (NULL: anything). A mark made on a file the list is up to date with
// is noted in *lpEnd (its time, the message no longer watched), so the next
// refresh finds nothing changed: the caller shows the line read itself.
// Returns 1, or 0 with VPErrorText.
BOOL VPReadListed(const MAILBOXREF *lpRef, LISTEND *lpEnd, LONG lNumber, FILEOFF lStart, const MSGEXPECT *lpExpect,
                  BOOL bMarkRead, BOOL bMayForce, MailMsg *lpMsg, LPSTR lpText, LONG cbText);

#endif  // VESK_STORE_LIST_H
