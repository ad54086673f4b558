// The trash and the sent file: a delete that keeps a copy of the message
// in the user's trash first, the way back out of it, its expiry, and the
// copy of each message sent.
#ifndef VESK_STORE_TRASH_H
#define VESK_STORE_TRASH_H

#include "store/private.h"

// The trash (trash.vp in the private folder) holds records of the mailbox
// format, each the deleted message's sender, send time, title, text and
// state, and in its recipient field the time of the delete: TRASH_STAMP_MARK
// and the stamp (seconds since 1970, unsigned 32 bits) in base 36, lower
// case, at most 7 digits ("~1a2b3c4"). The '~' is no letter, so no such
// field is a user's name.
#define TRASH_STAMP_MARK '~'

// As VPDeleteChecked on WhoIAm's mailbox, and first a copy of the message
// into the user's trash, made durable (fsync) before the mailbox is
// changed, under the mailbox's lock: the mailbox without the message is
// written and made durable, then the copy is appended to the trash under
// the trash's own lock (trash.lck in the private folder, taken inside the
// mailbox's, never the other way round), then the mailbox is replaced. A
// stale trash lock is offered to be broken before the mailbox is locked.
// The copy keeps the sender, send time, title, text and state (read mark);
// its recipient field holds the time of the delete. When the copy cannot
// be made (disk full, folder or file refused, trash locked), nothing is
// deleted: 0, VPFailure VPFAIL_TRASH, VPErrorText why. The caller may then
// ask the user and call VPDeleteChecked to delete without a copy. When the
// delete fails after the copy was made (a stop signal, the mailbox's lock
// taken over), the copy stays in the trash: a message twice is better than
// none. Returns 1 when the message went to the trash.
BOOL VPDeleteToTrash(LONG MessageNum, const MSGEXPECT *lpExpect);

// The stamp of the delete in a trash record's recipient field, 0 when the
// field holds none.
LONG VPTrashDeletedAt(const MailMsg *lpTrashed);

// Message MessageNum of the trash (checked against lpExpect as
// VPDeleteChecked checks) back into WhoIAm's mailbox, at its end as a
// delivery, with its sender, time, title, text and read mark (recipient
// WhoIAm), then out of the trash. The trash is read under its lock alone,
// the mailbox written under its lock alone, then the trash rewritten: no
// lock is held while another is taken. MasterMailMsg and the text buffer
// are left as a delete leaves them. Returns 1 on success (VPWarningText says so
// when the message is back but could not be taken out of the trash: a
// copy twice is better than none); 0 with VPErrorText (the trash
// unchanged).
BOOL VPRestoreFromTrash(LONG MessageNum, const MSGEXPECT *lpExpect);

// Takes out of the trash every message deleted before the stamp lBefore
// (compared as unsigned; a record without a stamp stays). A trash with none
// to take out is left as it is. Returns how many, -1 on failure (VPErrorText).
LONG VPExpireTrash(LONG lBefore);

// The trash emptied: every record taken out (the file stays, empty).
// Returns 1, also when there was no trash; 0 with VPErrorText.
BOOL VPEmptyTrash(void);

// After MasterMailMsg and the text buffer were delivered to
// MasterMailMsg.recipient: the same record added to the user's sent file
// (sent.vp in the private folder), its recipient field that recipient and
// its state STATE_READ; one record per recipient. MasterMailMsg is as it
// was afterwards. Returns 1, or 0 with VPErrorText (the delivery itself
// stands; callers tell it as a warning).
BOOL VPKeepSent(void);

#endif  // VESK_STORE_TRASH_H
