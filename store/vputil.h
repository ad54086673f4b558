// The mail store: mailbox record format, mail directory and locks, mailbox
// operations, and the text helpers (user names, recipient lists, time texts)
// shared by the window program and the command-line client.
#ifndef VESK_VPUTIL_H
#define VESK_VPUTIL_H

#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Sizes and values
// ---------------------------------------------------------------------------
#define TEXT_BUFFER_SIZE 16384   // the message text buffer, terminating zero included
#define MAILMSG_VERSION 100      // version of every record composed here
#define USER_NAME_MAX 8          // letters in a user name
#define DEFAULT_USER "postmast"  // reserved: the station is not set up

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

// Pause between two lock attempts, in milliseconds. Tests may lower it.
extern int VPLockPauseMs;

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
// errors stay on the handle and are reported by _lcommit/_lclose.
void WriteMailMsgData(HFILE hFile);

// Reads one field at the current position into *lpMessage; a text field goes
// into the text buffer. A field longer than its place in memory stores what
// fits (names and title stay zero-terminated, a text keeps 16383 bytes and a
// zero with textLen TEXT_BUFFER_SIZE) and the rest is skipped. With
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

// Move lLen bytes between the file and lpBuffer in pieces of TRANSFER_CHUNK
// bytes. Return the bytes moved (fewer when the file ends or an error occurs).
LONG VPWriteBuffer(HFILE hFile, const char *lpBuffer, LONG lLen);
LONG VPReadBuffer(HFILE hFile, LPSTR lpBuffer, LONG lLen);
// Reads and discards lLen bytes; returns the bytes passed over.
LONG VPBlowBuffer(HFILE hFile, LONG lLen);

// ---------------------------------------------------------------------------
// Mail directory and locks
// ---------------------------------------------------------------------------
#define MAX_LOCK_TRIES 100       // lock attempts before giving up or asking to force
#define LOCK_RETRY_PAUSE_MS 15   // another station's delivery holds a lock for milliseconds:
                                 // 100 pauses of 15 ms wait it out before asking to force

// Opens "<dir>\<lpBase>.<lpExt>" in OpenStyle (OpenFile modes). The directory
// is read from the profile on every call ("none": the current directory).
// Returns a handle, 0 for a successful existence test or delete, or
// HFILE_ERROR (also for a path that does not fit OFS_MAXPATHNAME).
HFILE OpenVPFile(LPCSTR lpBase, LPCSTR lpExt, UINT OpenStyle);

// Builds the full path of <lpBase>.<lpExt> into lpPath (OFS_MAXPATHNAME
// bytes). Returns 1, or 0 when it does not fit.
BOOL VPBuildPath(LPSTR lpPath, LPCSTR lpBase, LPCSTR lpExt);

// 1 if <lpUser>.lck exists, else 0 (also when the directory is unreachable).
BOOL IsUserLocked(LPCSTR lpUser);

// One lock attempt: creates <lpUser>.lck in one atomic step (exclusive
// create) holding WhoIAm and a zero (left empty when a full disk refuses
// even those bytes: the lock is taken all the same). 1 if this call took
// the lock, 0 if the lock file existed or could not be created (VPErrorText
// tells which).
BOOL LockUser(LPCSTR lpUser);

// Deletes <lpUser>.lck. 1 if it existed and was deleted, 0 otherwise.
BOOL UnlockUser(LPCSTR lpUser);

// Asks "File <user>.VP is locked. Force an Unlock?" (no owner, question icon,
// Yes/No). On Yes returns UnlockUser(lpUser); on No returns 0.
BOOL ForceUnlock(LPCSTR lpUser);

// The acquisition loop: up to MAX_LOCK_TRIES attempts, LOCK_RETRY_PAUSE_MS
// apart. Returns 1 when the caller holds the lock and may go on (it must then
// call UnlockUser(lpUser) once at the end), 0 when it must give up: the lock
// stayed taken and mayForce is 0 or the user declined to force, or the lock
// file cannot be created at all (a missing or read-only directory: no
// question is asked). A broken lock is taken anew before 1 is returned.
BOOL LockMailbox(LPCSTR lpUser, BOOL mayForce);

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

// Removes message MessageNum from WhoIAm's mailbox; later messages move up.
// The mailbox without the message is written to <user>.tmp, made durable and
// renamed over <user>.vp, so a crash leaves either mailbox whole. Returns 1
// when the mailbox existed and was rewritten, 0 otherwise (nothing changed).
BOOL DeleteMessage(LONG MessageNum);

// Copies every record of the source to a new destination except record
// MessageNum (none when MessageNum <= 0), then deletes the source. Returns 1
// on success, 0 on failure (the source is then kept).
BOOL NotchCopy(LPCSTR lpDestBase, LPCSTR lpDestExt, LPCSTR lpSourceBase, LPCSTR lpSourceExt, LONG MessageNum);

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
// into lpLine (256 bytes). Returns its length.
int VPFormatListLine(LPSTR lpLine, int iNumber, const MailMsg *lpMsg);

#define END_OF_MAIL_LINE "- End of Mail -"

#endif  // VESK_VPUTIL_H
