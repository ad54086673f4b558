// The user's own files on this station (the trash, the sent file, the
// draft): a folder of the user's alone per mail directory, and the
// MAILBOXREF of a file there for the mailbox operations.
#ifndef VESK_STORE_PRIVATE_H
#define VESK_STORE_PRIVATE_H

#include "store/mailbox.h"

#define PRIVATE_TRASH "trash"    // base names of the user's own files in the private folder
#define PRIVATE_SENT "sent"
#define PRIVATE_DRAFTS "drafts"

#define PRIVATE_DIR_MODE 0700   // the folder and veskmail/ above it: nobody else may look in or plant
#define PRIVATE_FILE_MODE 0600  // what the mailbox operations make there (see MAILBOXREF)

// The folder of WhoIAm's own files for the mail directory in use (the
// profile's; "none": the current directory), on this station:
// $XDG_DATA_HOME/veskmail/<user>-<16 hex digits> ($XDG_DATA_HOME unset or
// not absolute: $HOME/.local/share). The digits are the 64-bit FNV-1a hash
// of the mail directory's absolute path, with "." and repeated or trailing
// separators taken out, so one directory named two ways keeps one folder
// and a directory not reachable now keeps its own. What is missing of the
// path is made, veskmail/ and the folder mode 0700. lpFolder gets
// OFS_MAXPATHNAME bytes. Returns 1; 0 with VPErrorText when it cannot be
// made, when it is too long for the paths of the files in it, or when what
// stands at veskmail/ or at the folder is not this account's own directory
// of mode 0700 (a link, another owner, another mode, a file): refused,
// never changed or followed.
BOOL VPPrivateFolder(LPSTR lpFolder);

// A MAILBOXREF for one of those files (lpName a PRIVATE_* name; lpRef->lpDir
// then points at lpFolder, which VPPrivateFolder fills). Returns what
// VPPrivateFolder returns, and 0 with VPErrorText too when something stands
// at <lpName>.vp there that is not a regular file of this account with one
// name (a link, a FIFO, a directory, another account's file): refused, as
// the operations' own opens refuse it.
BOOL VPPrivateRef(LPCSTR lpName, MAILBOXREF *lpRef, LPSTR lpFolder);

#endif  // VESK_STORE_PRIVATE_H
