// The mailbox operations: delivery, fetch (marking read), delete and repair,
// each one locked transaction on one mailbox file.
#ifndef VESK_STORE_MAILBOX_H
#define VESK_STORE_MAILBOX_H

#include "store/listline.h"
#include "store/walk.h"

// A mailbox file of the record format: a base name in a directory. The
// operations below work on any such file, a user's mailbox in the mail
// directory or a file of the user's own elsewhere, with the same walk,
// locks, damage handling and rewrites; the entry points over WhoIAm and
// MasterMailMsg.recipient name the mail directory's.
// A file of a directory the caller names is the user's own: what the
// operations create there (the file, its scratch copies, its damaged
// bytes) is made mode 0600, readable by the user alone.
typedef struct tagMAILBOXREF {
  LPCSTR lpDir;   // its directory; NULL: the mail directory (the profile's, pinned by the lock)
  LPCSTR lpName;  // its base name: letters a-z (a user name, or a name such as "trash")
} MAILBOXREF;

// Appends MasterMailMsg and the text buffer, unchanged (its recipient field
// included), to the mailbox lpRef names, as AppendMessage does for a
// recipient: under that mailbox's lock, a broken tail cut back first, made
// durable. Returns 1 if delivered (VPWarningText may say more), 0 if not
// (VPErrorText names the mailbox and why; the file as it was).
BOOL VPDeliverTo(const MAILBOXREF *lpRef);

// The part of VPDeliverTo inside the lock, for a caller that holds the
// lock of the file lpRef names its own way (the trash's, taken inside the
// lock of the mailbox a message leaves): the same append, tail repair and
// commit, no lock taken or released. Returns as VPDeliverTo.
BOOL VPAppendLocked(const MAILBOXREF *lpRef);

// As VPReadChecked, on the mailbox lpRef names.
BOOL VPFetchFrom(const MAILBOXREF *lpRef, LONG MessageNum, const MSGEXPECT *lpExpect);

// As VPFetchFrom, but nothing is marked read: MasterMailMsg gets the state
// as stored, and the file is only read.
BOOL VPPeekFrom(const MAILBOXREF *lpRef, LONG MessageNum, const MSGEXPECT *lpExpect);

// As VPDeleteChecked, on the mailbox lpRef names.
BOOL VPDeleteFrom(const MAILBOXREF *lpRef, LONG MessageNum, const MSGEXPECT *lpExpect);

// What a delete does with the message it takes out, before the mailbox is
// replaced: called under the mailbox's lock once the mailbox without the
// message is written and durable, with the message (as the walk and a
// fetch read it, its state as stored) in MasterMailMsg and the text
// buffer. Returns 1 to go on; 0 leaves the mailbox as it was (VPErrorText
// and VPFailure as it set them).
typedef BOOL (*KEEPPROC)(LPVOID lpContext);

// As VPDeleteChecked on WhoIAm's mailbox, with lpfnKeep(lpContext) called
// as KEEPPROC says.
BOOL VPDeleteKeeping(LONG MessageNum, const MSGEXPECT *lpExpect, KEEPPROC lpfnKeep, LPVOID lpContext);

// Which records a rewrite takes out: 1 for the record lpMsg (its fields as
// the walk read them, no text).
typedef BOOL (*LEAVEOUTPROC)(const MailMsg *lpMsg, LPVOID lpContext);

// Rewrites the mailbox lpRef names, as a delete does (under its lock, a
// scratch copy renamed over it, damage moved to <name>.damaged), without
// every record lpfnLeaveOut(lpMsg, lpContext) takes out; one where it
// takes none out and that holds no damage, and a mailbox that is not
// there, are left as they are.
// *lplLeftOut gets how many were taken out. Returns 1, or 0 with
// VPErrorText (nothing changed).
BOOL VPDeleteWhere(const MAILBOXREF *lpRef, LEAVEOUTPROC lpfnLeaveOut, LPVOID lpContext, LONG *lplLeftOut);

// As VPRepairMailbox, on the mailbox lpRef names.
BOOL VPRepairMailboxOf(const MAILBOXREF *lpRef, LPSTR lpReport, int cbReport);

// Delivers MasterMailMsg and the text buffer to the mailbox of
// MasterMailMsg.recipient (created if absent), unchanged. A broken tail left
// by a station that died while appending is first cut back to the end of the
// last whole record. The record is made durable before the lock is released.
// Returns 1 if delivered; 0 if not (the mailbox is left as it was and
// VPErrorText names the recipient and the cause).
BOOL AppendMessage(void);

// The unlocked part of delivery: appends the record to <recipient>.vp.
// Returns 1 on success, 0 on failure (the file cut back to its former size).
BOOL WriteMailMsg(void);

// Fetches message MessageNum (from 1) of WhoIAm's mailbox: on success
// MasterMailMsg and the text buffer hold it and its stored state is
// STATE_READ. Returns 1, or 0 (locked, no mailbox, no such message).
BOOL ReadMessage(LONG MessageNum);

// As ReadMessage, but refuses (0, VPFAIL_CHANGED, nothing marked read) when
// message MessageNum is not what lpExpect says, or no longer there.
BOOL VPReadChecked(LONG MessageNum, const MSGEXPECT *lpExpect);

// Removes message MessageNum from WhoIAm's mailbox; later messages move up.
// The mailbox without the message is written to a scratch copy of a name of
// its own, <user>.tmp-<16 hex digits> (created exclusively), made durable,
// given the mode and group of the mailbox it replaces, and renamed over
// <user>.vp, so a crash leaves either mailbox whole. Damaged stretches and a
// record cut short at the end are moved to <user>.damaged (appended, made
// durable first; a file of a name of their own when something else stands
// there, told in VPWarningText), never written back between records, where
// they could read as a record that hides the messages behind it. The rename
// happens only while the lock still holds this station's token, no stop
// signal came, and the copy read the mailbox to the size the server gave
// for it. Leftovers of this user's killed rewrites are removed first.
// Returns 1 when the mailbox existed and was rewritten, 0 otherwise
// (nothing changed).
BOOL DeleteMessage(LONG MessageNum);

// As DeleteMessage, but refuses (0, nothing changed) when message
// MessageNum is not there, or is not what lpExpect (NULL: anything) says
// (VPFAIL_CHANGED): the check and the rewrite happen under one lock, so two
// stations that delete the same number cannot both succeed.
BOOL VPDeleteChecked(LONG MessageNum, const MSGEXPECT *lpExpect);

// Repairs WhoIAm's mailbox under its lock: every damaged stretch and a
// record cut short at the end are appended (never overwritten) to
// <user>.damaged beside it, made durable, and the mailbox is rewritten with
// its whole records byte for byte. lpReport (cbReport bytes) gets one line
// on what was moved, or that there was nothing to repair. Returns 1, or 0
// with VPErrorText set (nothing changed then).
BOOL VPRepairMailbox(LPSTR lpReport, int cbReport);

// Copies every record of the source to a new destination except record
// MessageNum (none when MessageNum <= 0), then deletes the source. Returns 1
// on success, 0 on failure (the source is then kept).
// The copy between two named files as the mailbox operations first made
// it; a rewrite of the own mailbox now copies to a name of its own.
BOOL NotchCopy(LPCSTR lpDestBase, LPCSTR lpDestExt, LPCSTR lpSourceBase, LPCSTR lpSourceExt, LONG MessageNum);

#endif  // VESK_STORE_MAILBOX_H
