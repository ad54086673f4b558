// The walk over the records of an open mailbox, the one loop that the list,
// the count, fetch, delete and repair all use, and its words on what it
// passed over.
#ifndef VESK_STORE_WALK_H
#define VESK_STORE_WALK_H

#include "store/records.h"

// The walk over the records of an open mailbox: the one loop that the list,
// the count, fetch, delete and repair all use. Damage does not hide the mail
// behind it: where a record cannot be read (a bad length, a record cut short
// in the middle), the walk looks on for the next whole record as the writer
// lays it out and goes on there, and notes the bytes it passed over. Records
// are numbered 1, 2, ... in the order of the whole ones.
typedef struct tagRECORDWALK {
  FILEOFF lNext;             // where the next record is looked for
  LONG lNumber;              // number of the last whole record returned (0 before the first)
  FILEOFF lRecordStart;      // where that record starts in the file
  FILEOFF lRecordEnd;        // where it ends (one past its end field)
  FILEOFF lDamageFrom;       // the damaged stretch passed over just before it, or at the end ...
  FILEOFF lDamageTo;         // ... one past its last byte (From == To: none)
  int nDamaged;              // damaged stretches passed over so far
  FILEOFF lFirstDamageFrom;  // the first of them
  FILEOFF lFirstDamageTo;
  FILEOFF lDamagedBytes;     // bytes in all of them
  FILEOFF lCutAt;            // start of a record cut short by the end of the file, -1 if none
  BOOL bEnded;               // the end of the file was reached, or a read failed
  int iReadError;            // errno of a read that failed: the walk stopped at lNext, short of the end (0 none;
                             // EINTR: a stop signal ended the walk there)
  unsigned nSteps;           // calls so far: a held lock is renewed every so many
  BOOL bAsWritten;           // the last record is byte for byte what WriteMailMsgData writes of it as read
                             // (the writer's layout; no title or full-length text without its zero)
} RECORDWALK;

// Starts a walk at the beginning of the file.
void VPWalkStart(RECORDWALK *lpWalk);

// Reads the next whole record into *lpMessage, its text into lpText as
// VPReadRecord does (NULL: passed over), and renews a held lock when that is
// due. Returns MSG_OK, or MSG_EOF when no whole record is left; lDamageFrom
// and lDamageTo then tell the stretch passed over before it (or, at the end,
// behind the last record), lCutAt a record cut short at the end.
SHORT VPWalkNext(HFILE hFile, RECORDWALK *lpWalk, MailMsg *lpMessage, LPSTR lpText, LONG cbText);

// A read that fails ends the walk there (iReadError), not taken for the end
// of the file or for damage: what lies behind it is unknown.
//
// One line on the damage a walk passed over ("mailbox bob.vp is damaged:
// bytes 202 to 399 were skipped"), "" when none, into lpOut. Returns its length.
int VPDescribeDamage(const RECORDWALK *lpWalk, LPCSTR lpUser, LPSTR lpOut, int cbOut);

// One line on the read that ended the walk ("cannot read mailbox bob.vp past
// byte 130048: Input/output error"), "" when none failed, into lpOut.
// Returns its length.
int VPDescribeReadError(const RECORDWALK *lpWalk, LPCSTR lpUser, LPSTR lpOut, int cbOut);

#endif  // VESK_STORE_WALK_H
