// The mail store, all of it: mailbox record format, the walk over a
// mailbox, mail directory and locks, what the share guarantees, mailbox
// operations, and the text helpers (user names, recipient lists, time
// texts, list lines, replies), the user's own files (the private folder,
// the trash and the sent file), the mbox export, shared by the window
// program and the command-line client. Each module has a header of its
// own, which is its documentation; this one gives all of the store's names
// at once.
#ifndef VESK_VPUTIL_H
#define VESK_VPUTIL_H

#include "store/records.h"
#include "store/globals.h"
#include "store/walk.h"
#include "store/maildir.h"
#include "store/locks.h"
#include "store/share.h"
#include "store/listline.h"
#include "store/mailbox.h"
#include "store/list.h"
#include "store/names.h"
#include "store/users.h"
#include "store/timetext.h"
#include "store/savetext.h"
#include "store/replies.h"
#include "store/find.h"
#include "store/drafts.h"
#include "store/mbox.h"
#include "store/private.h"
#include "store/trash.h"

#endif  // VESK_VPUTIL_H
