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

#endif  // VESK_STORE_LIST_H
