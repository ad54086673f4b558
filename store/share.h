// What the mail directory's file system guarantees (an exclusive create that
// is exclusive, renames and appends seen at once, the server's clock), the
// mark of the directory that was set up, Setup's check of a directory, and
// the new-mail check's look at a mailbox.
#ifndef VESK_STORE_SHARE_H
#define VESK_STORE_SHARE_H

#include "store/maildir.h"

typedef struct tagSHARECHECK {
  BOOL bExclusive;          // a second exclusive create of one name is refused: locks keep stations apart
  BOOL bRenameSeen;         // a file renamed over another is what the next open reads
  BOOL bAppendSeen;         // bytes appended through one handle are read by the next open
  BOOL bClockRead;          // the server's clock could be read off a file written there
  long long llClockSkewMs;  // the server's clock minus this station's
  BOOL bClockIsOurs;        // the probe's time fell within this station's own time of the write: the server's
                            // clock agrees with this station's, or the share stamps files with the writing
                            // station's clock (CephFS, a local disk); the check cannot tell which
  int iError;               // why no probe file could be made (0: it could)
} SHARECHECK;

// The file server's time now, read off a file of a name of its own just
// written beside lpUser's files (and removed): stations' clocks may differ
// from the server's and from each other's, and a lock's age is told by the
// server's alone. Returns 1, or 0 when no file can be written there
// (*lpllNow is then this station's clock).
BOOL VPServerNowNs(LPCSTR lpUser, long long *lpllNow);

// Probes the directory lpDir with files of names of their own beside
// lpUser's (all removed again). Returns lpCheck->bExclusive, 0 also when no
// probe could be made (iError).
BOOL VPCheckShare(LPCSTR lpDir, LPCSTR lpUser, SHARECHECK *lpCheck);

// 1 if the mail directory of the operation under way keeps an exclusive
// create exclusive, checked once per directory and process (two creates of
// one probe name, the second refused). Delivery and delete refuse a share
// that does not, with VPErrorText saying why: there the locks could not
// keep two stations from writing at once.
BOOL VPShareKeepsLocks(LPCSTR lpUser);

// The mark of a set-up mail directory: Setup leaves a small file of the
// program's own with a random id in the directory and keeps the id in the
// profile. The mail directory is usually a network share's mount point; when
// the share is not mounted, the mount point is a local directory of the
// same name, and mail delivered there would reach nobody.
#define SHARE_MARK_NAME ".veskmail-share"  // no user name starts with a dot: never a user's file
#define PROFILE_KEY_SHARE "VeskMail Share" // the id of the mark that Setup left
#define SHARE_ID_LEN 32                    // hex digits of an id

// Setup's part: adopts the mark that lpDir holds, or leaves a new one there
// (mode 0660, made durable), and gives its id in lpId (SHARE_ID_LEN + 1
// bytes), for the caller to keep under PROFILE_KEY_SHARE with the rest of
// the setup. Returns 1, or 0 with VPErrorText saying why (something that is
// no mark stands at the name, or none can be made).
BOOL VPMarkShare(LPCSTR lpDir, LPSTR lpId);

// 1 if the mail directory the next operation would use is the one set up:
// it holds the mark whose id the profile keeps. A directory given for one
// run (an override of the profile's, not the profile's own) is not
// checked. A profile that keeps no id yet (set up before there were marks)
// adopts the mark the directory holds, or leaves one when the user's own
// mailbox is there. Otherwise 0 with VPErrorText "The mail directory
// /srv/mail is not the one set up (is the share mounted?)" and VPFailure
// VPFAIL_OTHER. One look per call: every operation makes it once, as the
// window's new-mail check does.
BOOL VPCheckShareMark(void);

typedef struct tagMAILBOXLOOK {
  BOOL bThere;                   // a mailbox stands at the name
  long long llSize;              // its size in bytes
  long long llMtimeNs;           // its modification time, by the server's clock
  unsigned long long ullDev;     // its identity: a delete's rename makes a new file...
  unsigned long long ullIno;     // ...of another number
  int iError;                    // why it could not be looked at (0: it could; nothing there is no error)
} MAILBOXLOOK;

// Looks at the mailbox at lpPath (a path VPBuildPath made) as the file
// server has it now: one call, no lock, no open where the share allows it
// (FileLookAt), nothing read. Fills *lpLook and returns 1 when the mailbox
// could be looked at (there or not), 0 when not (lpLook->iError).
BOOL VPLookAtMailbox(LPCSTR lpPath, MAILBOXLOOK *lpLook);

// 1 if two looks saw the same mailbox: there or not alike, and when there
// of the same size, modification time and identity.
BOOL VPSameLook(const MAILBOXLOOK *lpA, const MAILBOXLOOK *lpB);

// Setup's check of a mail directory for lpUser: lpAbsolute (OFS_MAXPATHNAME
// bytes) gets the directory as an absolute path (a relative one is taken
// from the current directory), which must take a probe file and keep an
// exclusive create exclusive. Returns 1, or 0 with lpWhy (cbWhy bytes)
// saying why: "Bad mail directory path." and what was found (it does not
// exist, is not a directory, this user may not create files there, it is
// too long, its file system does not keep an exclusive create exclusive).
BOOL VPCheckMailDirectory(LPCSTR lpDir, LPCSTR lpUser, LPSTR lpAbsolute, LPSTR lpWhy, int cbWhy);

#endif  // VESK_STORE_SHARE_H
