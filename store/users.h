// The users of the mail directory: the own mailbox that makes a station a
// user, and the list of users that the completion and the client show.
#ifndef VESK_STORE_USERS_H
#define VESK_STORE_USERS_H

#include "store/maildir.h"

// Creates WhoIAm's mailbox as an empty file when there is none, so that a
// station that was set up counts as a user of the mail directory. Returns 1
// when the mailbox is there (made now or before).
BOOL VPMakeOwnMailbox(void);

// 1 if anything stands at <lpUser>.vp (a user who has a mailbox).
BOOL VPHasMailbox(LPCSTR lpUser);

// The users of the mail directory the next operation would use (the
// profile's; "none": the current directory): the names <user> of its
// entries <user>.vp (of any kind: a mailbox that cannot be opened still
// names a user) where <user> is a user name (VPIsValidUserName) that begins
// with lpPrefix, byte for byte (NULL or "": every user). Stores the nMax
// smallest of them in lpNames, sorted by byte value (NULL with nMax 0: only
// counted). Returns how many match (may be more than nMax), or -1 when the
// directory cannot be read or is not the one set up (VPCheckShareMark) (VPErrorText names it and the reason). Costs
// O(n log nMax) for n entries of the directory.
int VPListUsers(char (*lpNames)[USER_NAME_MAX + 1], int nMax, LPCSTR lpPrefix);

#endif  // VESK_STORE_USERS_H
