// The mail store: mailbox record format, mail directory and locks, mailbox
// operations, and the text helpers (user names, recipient lists, time texts)
// shared by the window program and the command-line client.
#ifndef VESK_VPUTIL_H
#define VESK_VPUTIL_H

#include "platform/system/system.h"

// ---------------------------------------------------------------------------
// Sizes and values
// ---------------------------------------------------------------------------
#define TEXT_BUFFER_SIZE 16384   // the message text buffer, terminating zero included
#define MAILMSG_VERSION 100      // version of every record composed here
#define USER_NAME_MAX 8          // letters in a user name
#define DEFAULT_USER "postmast"  // reserved: the station is not set up
#define TITLE_MAX 127            // bytes of a title; the record's field holds 128 with the zero
#define RECIPIENT_LINE_MAX 127   // bytes of a recipient line as the dialogs take it
#define LIST_LINE_SIZE 256       // a list line's buffer: mark, number, sender, time, date and the longest title fit

#define STATE_NEW 10   // not yet opened by its owner
#define STATE_READ 11  // opened by its owner

#define PROFILE_SECTION "Vesk Mail"
#define PROFILE_KEY_USER "VeskMail User"
#define PROFILE_KEY_DIR "VeskMail Dir"
#define DIR_NOT_SET "none"       // default of the directory key in file operations: use the cwd

// ---------------------------------------------------------------------------
// Record layout
//
// A mailbox <user>.vp is the plain concatenation of message records: no file
// header, no count, no index. Message N is the N-th record from the start.
// A record is a run of fields, each a 6-byte header and `length` data bytes:
//
//   offset 0, 2 bytes: tag     signed 16-bit little-endian
//   offset 2, 4 bytes: length  signed 32-bit little-endian, data bytes that follow
//
// The writer always writes these eight fields, in this order (202 + textLen
// bytes in all; the high 16 bits of every length but the text's are zero):
//
//   tag 25 TAG_VERSION    length 2        version, little-endian
//   tag 17 TAG_SENDER     length 9        sender[0..8]
//   tag 18 TAG_RECIPIENT  length 9        recipient[0..8]
//   tag 19 TAG_SENDTIME   length 4        sendTime, little-endian
//   tag 21 TAG_STATE      length 2        state, little-endian (rewritten in place to 11 on fetch)
//   tag 22 TAG_TITLE      length 128      title[0..127]
//   tag 23 TAG_TEXT       length textLen  the text and its terminating zero
//   tag 16 TAG_END        length 0        -
//
// Readers skip fields of any other tag (20, 24, below 16, above 25).
// ---------------------------------------------------------------------------
#define TAG_END 16
#define TAG_SENDER 17
#define TAG_RECIPIENT 18
#define TAG_SENDTIME 19
#define TAG_STATE 21
#define TAG_TITLE 22
#define TAG_TEXT 23
#define TAG_VERSION 25

#define FIELD_HEADER_SIZE 6
#define RECORD_FIXED_SIZE 202    // a record's size without its text
#define RECORD_TEXT_HEADER_OFFSET 190  // where the text's header stands in a written record
#define RECORD_HEAD_SIZE (RECORD_FIXED_SIZE - FIELD_HEADER_SIZE)  // the six fixed fields and the text's header
#define RECORD_MAX_SIZE (RECORD_FIXED_SIZE + TEXT_BUFFER_SIZE)     // the largest record the writer makes
#define TRANSFER_CHUNK 256       // bytes moved per read or write call by the chunked helpers

// The in-memory message (MasterMailMsg, and the local records of the readers).
typedef struct tagMailMsg {
  SHORT version;                 // record version, MAILMSG_VERSION
  char sender[10];               // author's user name, zero-terminated
  char recipient[10];            // mailbox owner it was delivered to, zero-terminated
  char title[128];               // title line, zero-terminated
  LONG sendTime;                 // seconds since 1970 UTC when composing began; read as unsigned
  SHORT state;                   // STATE_NEW or STATE_READ (other values list as read)
  LONG textLen;                  // bytes of the text, terminating zero included
  SHORT binaryFileAttached;      // attachment flag: declared, never set, not stored
  char binaryFilePath[128];      // attachment path: declared, never set, not stored
} MailMsg;

// Results of ReadOneField.
#define FIELD_BAD 0      // the field cannot be read (a negative length)
#define FIELD_MORE 2     // a data field was handled
#define FIELD_EOF 3      // the file ended inside the header or the data of a field
#define FIELD_ENDMSG 4   // the end field was read

// Results of ReadOneMsg.
#define MSG_BAD 0        // the record is damaged (a field could not be read)
#define MSG_OK 1         // a whole record was read
#define MSG_EOF 3        // the file ended before the record did

// ---------------------------------------------------------------------------
// Global state of one running program; defined once, in the store.
// ---------------------------------------------------------------------------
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
extern int VPFailure;

// A warning from the last store call that succeeded all the same ("" when
// none): a delivery whose record is in the mailbox and durable, but whose
// file then failed to close. Cleared with VPErrorText.
extern char VPWarningText[256];

// Clears VPErrorText and VPFailure: the start of a store call.
void VPClearFailure(void);

// Pause between two quick lock attempts, in milliseconds, and the age in
// seconds after which an unrenewed lock counts as stale. Tests may lower them.
extern int VPLockPauseMs;
extern int VPLockStaleSeconds;

// ---------------------------------------------------------------------------
// Records (the caller opens and closes the file)
// ---------------------------------------------------------------------------

// Starts a new message in MasterMailMsg as composing does: cleared, version
// MAILMSG_VERSION, sender WhoIAm, sendTime now (also in lCurrentTime), state
// STATE_NEW. Title, text and recipient are the caller's to fill.
void VPStartMessage(void);

// Writes MasterMailMsg and the first textLen bytes of the text buffer as one
// record at the file's current position (all eight fields, handed to the file
// layer back to back, so they reach the file in one write). No result: write
// errors stay on the handle and are reported by FileCommit/_lclose.
void WriteMailMsgData(HFILE hFile);

// Reads one field at the current position into *lpMessage; a text field goes
// into the text buffer. A name or title field longer than its place in
// memory stores what fits (zero-terminated) and the rest is skipped. A field
// is damaged (FIELD_BAD) when its length is negative, is a text longer than
// TEXT_BUFFER_SIZE, or runs past where any record can end (RECORD_MAX_SIZE
// from the record's start; from the field's own start for this call). With
// bSetReadState non-zero (file open read/write) a state field is rewritten on
// disk as STATE_READ and *lpMessage gets STATE_READ. Fields the record lacks
// keep their earlier value. Returns FIELD_MORE, FIELD_ENDMSG, FIELD_EOF or
// FIELD_BAD (negative length).
SHORT ReadOneField(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState);

// Reads fields until the record ends. Returns MSG_OK, MSG_EOF (the file ended
// first; fields before the cut are stored) or MSG_BAD.
SHORT ReadOneMsg(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState);

// As ReadOneMsg, with the text read into lpText (cbText bytes, at most
// cbText - 1 kept and terminated) instead of the shared text buffer; lpText
// NULL passes over the text without copying it (textLen still set).
SHORT VPReadRecord(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState, LPSTR lpText, LONG cbText);

// 1 if lpHead (RECORD_HEAD_SIZE bytes) holds the six fixed fields' headers
// and the text's header exactly as the writer lays them out, with a text the
// buffer holds; *lplText (if not NULL) gets the text's length. This is the
// one statement of the writer's layout that the readers match against.
BOOL VPIsWriterHead(const BYTE *lpHead, LONG *lplText);

// 1 if the FIELD_HEADER_SIZE bytes at lpField are an end field.
BOOL VPIsEndField(const BYTE *lpField);

// 1 if the open file of lSize bytes ends with a whole record as the writer
// lays it out (the position is then anywhere). An end field alone does not
// show it: a title ending in byte 16 holds the six bytes of one in its
// padding, so a record cut there would pass. A last record of another
// layout (a field the writer never writes) gives 0 too: the caller then
// walks the mailbox from its start to decide.
BOOL VPEndsWithWholeRecord(HFILE hFile, FILEOFF lSize);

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

// Move lLen bytes between the file and lpBuffer in pieces of TRANSFER_CHUNK
// bytes. Return the bytes moved (fewer when the file ends or an error occurs).
LONG VPWriteBuffer(HFILE hFile, const char *lpBuffer, LONG lLen);
LONG VPReadBuffer(HFILE hFile, LPSTR lpBuffer, LONG lLen);
// Reads and discards lLen bytes; returns the bytes passed over.
LONG VPBlowBuffer(HFILE hFile, LONG lLen);

// ---------------------------------------------------------------------------
// Mail directory and locks
// ---------------------------------------------------------------------------
#define MAX_LOCK_TRIES 100       // quick lock attempts before the lock in the way is looked at
#define LOCK_RETRY_PAUSE_MS 15   // another station's delivery holds a lock for milliseconds:
                                 // 100 pauses of 15 ms wait it out
#define LOCK_STALE_SECONDS 30    // a lock unrenewed this long (by the server's clock) has lost its holder
#define LOCK_RENEWALS_PER_STALE 6 // a holder renews its lock 6 times per stale age: every 5 s
#define LOCK_WAIT_PAUSE_FACTOR 4 // while waiting for a live lock, attempts are 4 quick pauses apart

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

// Makes lpDir the mail directory of what follows, for lpUser's files, until
// VPEndInDirectory(lpUser): for work on a directory not yet in the profile.
void VPBeginInDirectory(LPCSTR lpUser, LPCSTR lpDir);
void VPEndInDirectory(LPCSTR lpUser);

// The mail directory the next operation would use (the profile's; "none":
// the current directory) into lpDir (OFS_MAXPATHNAME bytes). 1 when it can
// be reached; 0 with the system's reason in *lpiErr (FileErrorText) when it
// is missing or cannot be searched.
BOOL VPReachMailDirectory(LPSTR lpDir, int *lpiErr);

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
BOOL ForceUnlock(LPCSTR lpUser);

// The acquisition loop. First MAX_LOCK_TRIES attempts LOCK_RETRY_PAUSE_MS
// apart. Then, with mayForce, the lock in the way is judged by its age on the
// file server's clock: while its holder renews it, the loop waits, showing
// the wait box ("waiting for bob's mailbox, locked by alice since 16:05:12")
// until the lock is free or the user gives up; a stale one is offered to be
// broken (ForceUnlock's question) and, on Yes, broken by exactly one station
// and then taken normally. Without mayForce (the list refresh) it gives up
// after the first phase. Returns 1 when the caller holds the lock (it must
// call UnlockUser(lpUser) once at the end), 0 when it must give up:
// declined, waited out, or the lock cannot be created at all (a missing or
// read-only directory) or something that is no lock file stands at its name
// (both at once, without a question), or the directory is not the one set
// up (VPCheckShareMark, looked at first). VPErrorText tells which.
BOOL LockMailbox(LPCSTR lpUser, BOOL mayForce);

// ---------------------------------------------------------------------------
// What the mail directory's file system guarantees
// ---------------------------------------------------------------------------

typedef struct tagSHARECHECK {
  BOOL bExclusive;          // a second exclusive create of one name is refused: locks keep stations apart
  BOOL bRenameSeen;         // a file renamed over another is what the next open reads
  BOOL bAppendSeen;         // bytes appended through one handle are read by the next open
  BOOL bClockRead;          // the server's clock could be read off a file written there
  long long llClockSkewMs;  // the server's clock minus this station's
  int iError;               // why no probe file could be made (0: it could)
} SHARECHECK;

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

// ---------------------------------------------------------------------------
// Mailbox operations: each one locked transaction, start to finish
// ---------------------------------------------------------------------------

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

// What a caller knows of the message it means by a number, checked under
// the lock of the operation that acts on it: the mailbox may have changed
// since the caller saw it (another station of the same user deleted a
// message, and every later one moved up).
typedef struct tagMSGEXPECT {
  LPCSTR lpTitle;     // the message's title must be this, or NULL: any
  LPCSTR lpListLine;  // the message must be the one this list line was made of, or NULL: any
} MSGEXPECT;

// 1 if message iNumber, lpMsg, is what lpExpect (NULL: anything) says. A
// list line matches when VPFormatListLine gives the same line for it, the
// mark of new or read aside (a message opened meanwhile is still the same).
BOOL VPIsExpectedMessage(const MailMsg *lpMsg, LONG iNumber, const MSGEXPECT *lpExpect);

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
// happens only while the lock still holds this station's token and no stop
// signal came. Leftovers of this user's killed rewrites are removed first.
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
BOOL NotchCopy(LPCSTR lpDestBase, LPCSTR lpDestExt, LPCSTR lpSourceBase, LPCSTR lpSourceExt, LONG MessageNum);

// ---------------------------------------------------------------------------
// The new-mail check: whether a mailbox changed, without a lock or a read
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// User names, recipient lists, time texts
// ---------------------------------------------------------------------------

// Lower-cases A-Z in place; every other byte is unchanged.
void VPLower(LPSTR lpBuffer);

// 1 if every byte is a letter a-z (bytes 128-255 never are); 1 for "".
BOOL VPIsPureChar(LPCSTR lpBuffer);

// 1 if lpName is a user name: 1 to 8 letters a-z, and not DEFAULT_USER.
BOOL VPIsValidUserName(LPCSTR lpName);

// Loads the user name from the profile into WhoIAm and sets SetupIsFine; a
// stored name that breaks the rule leaves the station not set up (WhoIAm
// holds DEFAULT_USER). Returns SetupIsFine.
BOOL VPLoadUser(void);

// Takes the next recipient off lpRecipientList (lower-cased, cut to 8
// letters) into lpRecipient (10 bytes) and removes it and its separators from
// the list. Returns 0 when a recipient was produced, 1 when none is left
// (lpRecipient is then "").
BOOL ParseRecipientList(LPSTR lpRecipientList, LPSTR lpRecipient);

// lCurrentTime = now.
void SetTime(void);

// "Tue Mar 05, 1991" and "14:03:22" for the stamp tardis (read as unsigned
// 32-bit), into 20-byte buffers. A stamp that cannot be converted gives
// "??? ??? ??, ????" and "??:??:??".
void GetDateString(LPSTR lpDate, LONG tardis);
void GetTimeString(LPSTR lpTime, LONG tardis);

// Formats the message-list line of message iNumber ("N  1.  alice  \t...")
// into lpLine (LIST_LINE_SIZE bytes), control characters of sender and title shown as
// blanks. Returns its length.
int VPFormatListLine(LPSTR lpLine, int iNumber, const MailMsg *lpMsg);

// The part of a list line that tells its message (sender, time and date,
// title), past the mark of new or read and the number: the same message
// keeps it when messages before it go and its number changes.
LPCSTR VPListLineMessagePart(LPCSTR lpLine);

// 1 if lpTitle holds no control character (a line break, a tab): a title is
// one line of the list.
BOOL VPIsPlainTitle(LPCSTR lpTitle);

// 1 if lpDir can serve as the mail directory: a file of a name of its own is
// created there exclusively and removed again (nothing else in the directory
// is opened or removed), and a user's files fit the path limit there. On 0
// FileLastError tells why (ENAMETOOLONG for a path too long).
BOOL VPProbeMailDirectory(LPCSTR lpDir);

// Setup's check of a mail directory for lpUser: lpAbsolute (OFS_MAXPATHNAME
// bytes) gets the directory as an absolute path (a relative one is taken
// from the current directory), which must take a probe file and keep an
// exclusive create exclusive. Returns 1, or 0 with lpWhy (cbWhy bytes)
// saying why: "Bad mail directory path." and what was found (it does not
// exist, is not a directory, this user may not create files there, it is
// too long, its file system does not keep an exclusive create exclusive).
BOOL VPCheckMailDirectory(LPCSTR lpDir, LPCSTR lpUser, LPSTR lpAbsolute, LPSTR lpWhy, int cbWhy);

// Writes a message text (lLen bytes of lpText, up to its terminating zero)
// as a text file of this system: without the zero, each CR LF as LF.
// Returns the bytes written, or -1 when a write failed (FileLastError).
LONG VPWriteTextFile(HFILE hFile, LPCSTR lpText, LONG lLen);

// The path to save to that the user typed: a leading "~/" is the home
// directory. lpPath gets it (cbPath bytes). Returns 0 when it does not fit.
BOOL VPSavePath(LPCSTR lpTyped, LPSTR lpPath, int cbPath);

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

// ---------------------------------------------------------------------------
// Replies: the same rules for the Read dialog's Reply and the client's reply
// ---------------------------------------------------------------------------
#define REPLY_TITLE_PREFIX "Re: "

// The title of a reply to a message titled lpTitle into lpReply (TITLE_MAX
// + 1 bytes): REPLY_TITLE_PREFIX and lpTitle, or lpTitle alone when it
// starts with the prefix already, cut to TITLE_MAX bytes (never inside a
// UTF-8 character).
void VPMakeReplyTitle(LPSTR lpReply, LPCSTR lpTitle);

// Completes the text of a reply to lpMsg in lpText (cbText bytes), which
// holds the reply's own words ("" for none): a line end unless they end with
// one already, then the quote: "On <date> at <time>, <sender> wrote:" (the
// texts GetDateString and GetTimeString give for lpMsg->sendTime) and a
// line end, then each line of the original (lOriginalLen bytes of
// lpOriginal, up to a zero) behind "> ". Line ends are CR LF (a lone CR or
// LF of the original is one too); a line end at the very end of the original
// starts no further line. The quote is cut at a line end so that the whole
// fits cbText - 1 bytes and a zero: it holds whole lines only, and none when
// not even the "On ..." line fits. Returns the text's length, or -1 when the
// reply's own words and their line end do not fit (lpText unchanged).
int VPQuoteForReply(LPSTR lpText, int cbText, const MailMsg *lpMsg, LPCSTR lpOriginal, LONG lOriginalLen);

// The one user a reply to lpMsg (message iNumber of the mailbox) goes to:
// its sender field when that is exactly one user name (VPIsValidUserName:
// 1 to 8 letters a-z, not DEFAULT_USER), copied into lpRecipient
// (USER_NAME_MAX + 1 bytes). Returns 1 then. Otherwise (a sender such as
// "alice ma", which a recipient list would split into two users, an empty
// or upper-case one, one with control characters) returns 0 with
// lpRecipient "", VPFailure VPFAIL_OTHER and VPErrorText "cannot reply: the
// sender of message <iNumber>, "<sender>", is not one user name" (the
// sender's bytes as stored: a caller that prints it shows its control
// characters). Touches no file; a reply must be refused before anything is
// sent when it returns 0.
BOOL VPReplyRecipient(const MailMsg *lpMsg, LONG iNumber, LPSTR lpRecipient);

#define END_OF_MAIL_LINE "- End of Mail -"

#endif  // VESK_VPUTIL_H
