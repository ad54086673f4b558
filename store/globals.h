// The global state of one running program, defined once in the store, and the
// channel through which a store call tells why it failed: the profile's keys,
// the user, the current message and its text buffer, the error and warning
// texts.
#ifndef VESK_STORE_GLOBALS_H
#define VESK_STORE_GLOBALS_H

#include "store/records.h"

#define PROFILE_SECTION "Vesk Mail"
#define PROFILE_KEY_USER "VeskMail User"
#define PROFILE_KEY_DIR "VeskMail Dir"
#define DIR_NOT_SET "none"       // default of the directory key in file operations: use the cwd

extern char WhoIAm[9];           // the user name (1..8 letters) and its terminating zero
extern SHORT SetupIsFine;        // 1 once a valid user name other than DEFAULT_USER is known
extern MailMsg MasterMailMsg;    // the message being sent, read, forwarded or copied
extern HGLOBAL hMasterText;      // the message text buffer, TEXT_BUFFER_SIZE bytes, 0 when none
extern LONG CurrentMessage;     // number (from 1) of the message open in the Read dialog (32-bit: mailboxes grow past 32767)
extern LONG lCurrentTime;        // stamp taken when composing began

// Why the last store function that returned 0 failed: one line that names
// what failed ("bob did not receive the message: mailbox bob.vp stayed
// locked"), also when the user declined to break a lock.
extern char VPErrorText[256];

// What kind of failure the last store call that returned 0 met, for a
// front end that acts on it (VPErrorText says it in words). A call clears
// it as it clears VPErrorText.
#define VPFAIL_NONE 0      // no failure noted
#define VPFAIL_DECLINED 1  // the user declined to break a stale lock
#define VPFAIL_BUSY 2      // the lock stayed held by another station (waited out, or not waited for)
#define VPFAIL_CHANGED 3   // the message at that number is not the one the caller meant
#define VPFAIL_OTHER 4     // anything else: a file that cannot be opened, read or written, no such message
#define VPFAIL_CANCELLED 5 // the user stopped waiting (the wait box's Cancel), or a stop signal came: no error
#define VPFAIL_STALE 6     // without leave to force (the list): the lock in the way is stale; VPErrorText
                           // says whose it is, since when and how long it has gone unrenewed
#define VPFAIL_TRASH 7     // a delete that keeps a copy in the user's trash could not make the copy
                           // (VPErrorText says why): nothing was deleted
extern int VPFailure;

// A warning from the last store call that succeeded all the same ("" when
// none): a delivery whose record is in the mailbox and durable, but whose
// file then failed to close. Cleared with VPErrorText.
extern char VPWarningText[256];

// Clears VPErrorText and VPFailure: the start of a store call.
void VPClearFailure(void);

#endif  // VESK_STORE_GLOBALS_H
