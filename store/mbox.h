// A mailbox file written out as an mbox (the mboxrd kind) that other mail
// readers open: each whole record one message with its From_ line, headers
// of its sender, recipient, time, title and state, and its text.
#ifndef VESK_STORE_MBOX_H
#define VESK_STORE_MBOX_H

#include "store/mailbox.h"

// The domain of the addresses an export gives: the users of a mail
// directory are no mail addresses, and the readers want one.
#define MBOX_DOMAIN "vesk"

// Writes every whole record of the mailbox lpRef names, in order, to the
// open file hFile (at its position) as mboxrd, under the mailbox's lock as
// the list takes it (a lock in the way is not broken: VPFAIL_BUSY or
// VPFAIL_STALE). Per message:
//   From <local>@vesk Fri Dec 25 09:08:38 2026     (the stamp in UTC, asctime's form)
//   From: <local>@vesk         (with the sender as an encoded word before
//                               "<local@vesk>" when local is not the sender itself)
//   To: <local>@vesk           (the recipient, as From:)
//   Date: Fri, 25 Dec 2026 09:08:38 +0000
//   Subject: <title>           (printable ASCII as it stands; else RFC 2047 words)
//   MIME-Version: 1.0, Content-Type: text/plain; charset=UTF-8,
//   Content-Transfer-Encoding: 8bit
//   Status: RO                 (only for a read message: a new one has none)
// then an empty line, the text up to its first zero with each CR LF as LF,
// each line that matches ^>*From  given one more ">", a line end after a
// text that lacks one, and an empty line. <local> is the name with each
// byte that is not a letter or a digit as "_" ("_" for an empty name). A
// title or name given as encoded words is UTF-8 with each byte that is not
// valid UTF-8 and each C1 control as U+FFFD and each C0 control and DEL as
// its Control Picture (U+2400 + the byte, U+2421 for DEL); a title also goes
// so when it holds "=?", starts or ends in a blank. An absent mailbox gives
// no message. Damage the walk passed over is named in VPWarningText; it is
// no message. Returns the number of messages written, or -1 with
// VPErrorText set: the lock was not had, the mailbox could not be opened or
// read to its end, or a write failed. The writes may stay in the handle's
// buffer: the caller's FileCommit or _lclose tells whether they reached
// the file.
LONG VPExportMbox(const MAILBOXREF *lpRef, HFILE hFile);

// Exports the mailbox lpRef names as VPExportMbox does to the file lpPath
// (a path of the user's own), never leaving half an export there: it is
// written to a scratch file beside it, <lpPath>.tmp-<16 hex digits>
// (created exclusively, mode 0600 before a byte is written; the process's
// umask sets the mode it has for the moment in between), made durable, and
// then given the name lpPath. An existing lpPath is replaced only with
// bReplace; without it the file stays as it is, also one that appears
// while the export runs (the name is then taken with a hard link, where the
// file system has them). lpPath and the scratch name must fit
// OFS_MAXPATHNAME. Returns the number of messages, or -1 with VPErrorText
// set (lpPath as it was, the scratch file removed); FileLastError is EEXIST
// when lpPath exists and bReplace is 0.
LONG VPExportMboxFile(const MAILBOXREF *lpRef, LPCSTR lpPath, BOOL bReplace);

// The mbox headers' parts, on their own for the tests and other writers.
#define MBOX_DATE_SIZE 32       // "Fri, 25 Dec 2026 09:08:38 +0000" and its zero
#define MBOX_WORDS_MAX 1024     // the encoded words of a title (up to 381 bytes as UTF-8), folded, and their zero

// The stamp dwStamp (unsigned seconds since 1970) in UTC: bRfc5322 1
// "Fri, 25 Dec 2026 09:08:38 +0000", 0 "Fri Dec 25 09:08:38 2026" (asctime's
// form, the day blank-padded: "Dec  5"), into lpOut (MBOX_DATE_SIZE bytes).
void VPMboxDate(DWORD dwStamp, BOOL bRfc5322, LPSTR lpOut);

// The cb bytes of lpText (cb at most TITLE_MAX) as RFC 2047 encoded words
// "=?UTF-8?B?...?=", made valid UTF-8 as VPExportMbox says, folded with LF
// and a blank, zero-terminated into lpOut (MBOX_WORDS_MAX bytes). Each word
// holds whole characters, at most 36 bytes of them: 60 characters, so that
// a line of a header name, a word and a name's address stays within the 76
// that RFC 2047 allows. Returns the length written ("" for cb 0).
int VPMboxEncodedWords(LPCSTR lpText, int cb, LPSTR lpOut);

#endif  // VESK_STORE_MBOX_H
