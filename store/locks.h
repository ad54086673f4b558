// The mailbox lock: one exclusive create, owned through a token, renewed
// while its holder works, judged stale by its age on the file server's clock
// and then by this station's watch (unchanged for two renewals), broken by
// one station at a time.
#ifndef VESK_STORE_LOCKS_H
#define VESK_STORE_LOCKS_H

#include "store/maildir.h"

#define MAX_LOCK_TRIES 100       // quick lock attempts before the lock in the way is looked at
#define LOCK_RETRY_PAUSE_MS 15   // another station's delivery holds a lock for milliseconds:
                                 // 100 pauses of 15 ms wait it out
#define LOCK_STALE_SECONDS 30    // a lock unrenewed this long (by the server's clock) has lost its holder
#define LOCK_RENEWALS_PER_STALE 6 // a holder renews its lock 6 times per stale age: every 5 s
#define LOCK_WAIT_PAUSE_FACTOR 4 // while waiting for a live lock, attempts are 4 quick pauses apart
#define LOCK_WATCH_RENEWALS 2    // a lock past the stale age is broken only after standing unchanged this many
                                 // renewal periods by the breaker's own clock: a live holder renews it first

// Pause between two quick lock attempts, in milliseconds, the age in
// seconds after which an unrenewed lock counts as stale, and how long such
// a lock is watched. Tests may lower them.
typedef struct tagLOCKSETTINGS {
  int iPauseMs;           // between two quick lock attempts (LOCK_RETRY_PAUSE_MS)
  int iStaleSeconds;      // a lock unrenewed this long, by the server's clock, is stale (LOCK_STALE_SECONDS)
  int nRenewalsPerStale;  // a holder renews its lock this often per stale age (LOCK_RENEWALS_PER_STALE)
  int nWatchRenewals;     // renewal periods a lock past the stale age is watched before it is broken
                          // (LOCK_WATCH_RENEWALS; 0: broken at once)
} LOCKSETTINGS;
extern LOCKSETTINGS VPLockSettings;

// How the lock code asks the user, set by the front end (the window
// program and the client set their own; the defaults are the platform's
// message box and wait box). lpfnAskToForce: 1 to break the stale lock the
// text describes. lpfnWait: one turn of the wait for a live lock (the text
// says whose, iSeconds how long it has lasted), 1 to wait on, 0 to give up.
// lpfnEndWait: the wait is over.
typedef struct tagLOCKQUESTIONS {
  BOOL (*lpfnAskToForce)(LPCSTR lpText);
  BOOL (*lpfnWait)(LPCSTR lpText, int iSeconds);
  void (*lpfnEndWait)(void);
} LOCKQUESTIONS;
extern LOCKQUESTIONS VPLockQuestions;

// 1 if anything stands at <lpUser>.lck, else 0 (also when the directory is
// unreachable).
BOOL IsUserLocked(LPCSTR lpUser);

// The lock file: the locker's name and a zero (what every station writes),
// then a token unique to this acquisition (host, process, random bits) and a
// zero. A station knows its own lock by the token.

// One lock attempt: creates <lpUser>.lck in one atomic step (exclusive
// create, mode 0660) holding WhoIAm, a zero and the token (left empty when a
// full disk refuses even those bytes: the lock is taken all the same and
// known as ours by its identity). 1 if this call took the lock, 0 if
// something stood at the name or it could not be created (VPErrorText tells
// which).
BOOL LockUser(LPCSTR lpUser);

// Releases the lock. A lock this station took is removed only while it still
// holds our token, by moving it aside and checking it there, so that a lock
// another station took meanwhile is never removed; a lock this station did
// not take is removed whoever holds it. 1 if a lock was removed, 0 otherwise.
// Ends the operation's use of its mail directory.
BOOL UnlockUser(LPCSTR lpUser);

// 1 while <lpUser>.lck still holds the token this station wrote. An
// operation checks it right before it commits (a delivery's write, a
// delete's rename): 0 means another station broke the lock (this one was
// paused past the stale age) and VPErrorText says so; nothing may be written.
BOOL VPHoldsLock(LPCSTR lpUser);

// 1 if this station took the lock of lpUser and has not released it.
BOOL VPTookLock(LPCSTR lpUser);

// Renews the lock this station holds (rewrites its bytes, so the server
// stamps it with its own clock), at most every stale age / 6. Long work under
// a lock (a delete's copy, a refresh of a huge mailbox) calls it as it goes;
// the call is cheap when no renewal is due.
void VPKeepLockAlive(void);

// Asks "File <user>.VP is locked. Force an Unlock?", with who holds the lock
// and how long it has gone unrenewed (no owner, question icon, Yes/No, No the
// default). On Yes removes exactly the lock that was looked at (moved aside,
// checked, deleted; a lock that replaced it meanwhile is put back) and
// returns 1; on No, or when that lock was gone already, 0.
// The lock protocol's own break, asked on its own; LockMailbox breaks a
// stale lock through the same question and steps.
BOOL ForceUnlock(LPCSTR lpUser);

// The acquisition loop. First MAX_LOCK_TRIES attempts LOCK_RETRY_PAUSE_MS
// apart. Then, with mayForce, the lock in the way is judged by its age on the
// file server's clock: while its holder renews it, the loop waits, showing
// the wait box ("waiting for bob's mailbox, locked by alice since 16:05:12")
// until the lock is free or the user gives up; one past the stale age is
// watched, the wait box standing, until this station has seen it unchanged
// (bytes and time) for two renewal periods by its own monotonic clock (a
// live holder renews it first, whatever the clocks that stamp the files
// say); then it is offered to be broken (ForceUnlock's question) and, on
// Yes, broken by exactly one station and then taken normally. Without mayForce (the list refresh) it gives up
// after the first phase. Returns 1 when the caller holds the lock (it must
// call UnlockUser(lpUser) once at the end), 0 when it must give up:
// declined, waited out, or the lock cannot be created at all (a missing or
// read-only directory) or something that is no lock file stands at its name
// (both at once, without a question), or the directory is not the one set
// up (VPCheckShareMark, looked at first). VPErrorText tells which.
BOOL LockMailbox(LPCSTR lpUser, BOOL mayForce);

#endif  // VESK_STORE_LOCKS_H
