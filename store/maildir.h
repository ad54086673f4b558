// The mail directory: the path of a user's file in it, the directory an
// operation keeps from its lock to its unlock, and names of its own for
// scratch and probe files.
#ifndef VESK_STORE_MAILDIR_H
#define VESK_STORE_MAILDIR_H

#include "store/globals.h"

// The kinds of file of the mail directory and their extensions: every
// name there is "<user>.<extension>", made by these and nothing else.
#define MAILBOX_EXT "vp"        // <user>.vp: the user's mailbox
#define LOCK_EXT "lck"          // <user>.lck: the lock of that mailbox
#define BREAKER_EXT "brk"       // <user>.brk: the lock of the one station breaking a stale lock
#define SCRATCH_EXT "tmp"       // <user>.tmp-<random>: a rewrite's scratch copy (and "tmp" as NotchCopy names it)
#define DAMAGED_EXT "damaged"   // <user>.damaged: damaged bytes moved out of the mailbox
#define ASIDE_EXT "lck"         // <user>.lck-<random>: a lock moved aside to be judged and removed
#define CLOCK_PROBE_EXT "now"   // <user>.now-<random>: a probe the server's clock is read off

// Opens "<dir>\<lpBase>.<lpExt>" in OpenStyle (OpenFile modes), always as a
// name another user may have planted (OF_MAILFILE: no link followed, no
// block on a FIFO, only a regular file with one name). lpBase must be a user
// name; lpExt letters, digits and '-'. The directory is read from the
// profile ("none": the current directory), once per operation: from
// LockMailbox to the matching UnlockUser every call uses the directory read
// when the lock was taken. Returns a handle, 0 for a successful existence
// test or delete, or HFILE_ERROR (also for a path that does not fit
// OFS_MAXPATHNAME); FileLastError tells why.
HFILE OpenVPFile(LPCSTR lpBase, LPCSTR lpExt, UINT OpenStyle);

// Builds the full path of <lpBase>.<lpExt> into lpPath (OFS_MAXPATHNAME
// bytes), in the directory of the operation under way. Returns 1, or 0 when
// it does not fit or the names are not the store's.
BOOL VPBuildPath(LPSTR lpPath, LPCSTR lpBase, LPCSTR lpExt);

// A name of its own for a scratch or probe file beside a user's files:
// "<lpWhat>-<16 hex digits>" into lpExt (UNIQUE_EXT_SIZE bytes), random, so
// that no name planted beforehand can be the one an operation uses.
#define UNIQUE_EXT_SIZE 32
void VPUniqueExtension(LPSTR lpExt, LPCSTR lpWhat);

// The mail directory of the operation under way (the one pinned when it
// took its lock, else the profile's; "none": the current directory) into
// lpDir (OFS_MAXPATHNAME bytes). Returns 1, or 0 when it cannot be told.
BOOL VPOperationDirectory(LPSTR lpDir);

// Makes lpDir the mail directory of what follows, for lpUser's files, until
// VPEndInDirectory(lpUser): for work on a directory not yet in the profile.
void VPBeginInDirectory(LPCSTR lpUser, LPCSTR lpDir);
// Keeps the profile's mail directory (read now) for what follows, for
// lpUser's files, until VPEndInDirectory(lpUser): an operation's directory
// from its lock on, so that a Setup that runs in between (from a dialog's
// message loop) cannot make it lock in one directory and write in another.
// The pins nest (a list refresh may run inside another operation's
// question); deeper than any caller nests, the profile is read as before.
void VPPinMailDirectory(LPCSTR lpUser);
// Ends the innermost pin when it is lpUser's.
void VPEndInDirectory(LPCSTR lpUser);

// The mail directory the next operation would use (the profile's; "none":
// the current directory) into lpDir (OFS_MAXPATHNAME bytes). 1 when it can
// be reached; 0 with the system's reason in *lpiErr (FileErrorText) when it
// is missing or cannot be searched.
BOOL VPReachMailDirectory(LPSTR lpDir, int *lpiErr);

#endif  // VESK_STORE_MAILDIR_H
