// The message-list line of a record, and how a caller says which message it
// means by a number: the line it was shown, or a title.
#ifndef VESK_STORE_LISTLINE_H
#define VESK_STORE_LISTLINE_H

#include "store/records.h"

// Formats the message-list line of message iNumber ("N  1.  alice  \t...")
// into lpLine (LIST_LINE_SIZE bytes), control characters of sender and title shown as
// blanks. Returns its length.
int VPFormatListLine(LPSTR lpLine, int iNumber, const MailMsg *lpMsg);

// The part of a list line that tells its message (sender, time and date,
// title), past the mark of new or read and the number: the same message
// keeps it when messages before it go and its number changes.
LPCSTR VPListLineMessagePart(LPCSTR lpLine);

// 1 if the list line is a new message's (its mark is "N").
BOOL VPListLineIsNew(LPCSTR lpLine);

// A new message's list line made the line of the same message opened (its
// mark "R"); any other line stays as it is.
void VPMarkListLineRead(LPSTR lpLine);

// The sender and the title of a list line that VPFormatListLine made, as
// they show there: *lplpSender and *lpcbSender, *lplpTitle and *lpcbTitle.
// Returns 1, or 0 for a line that is not a message's (the end line).
BOOL VPListLineFields(LPCSTR lpLine, int cbLine, LPCSTR *lplpSender, int *lpcbSender, LPCSTR *lplpTitle,
                      int *lpcbTitle);

// What a screen reader reads for a line of the list, in place of its
// columns: "New message 1 from bob, 14:03:22 Tue Mar 05, 1991: Lunch" for a
// line VPFormatListLine made of a new message ("Message 1 from ..." for one
// opened, without ": " when the title is empty), "End of mail" for the end
// line, and any other line as it stands with each tab a blank. lpLine holds
// cbLine bytes; the text and a zero go into lpOut (cbOut bytes, at least 1),
// cut before a character that does not fit. Returns its length. Its
// parameters are those of the list box's ACCESSIBLETEXTPROC.
int VPListLineSentence(LPCSTR lpLine, int cbLine, LPSTR lpOut, int cbOut);

// 1 if lpTitle holds no control character (a line break, a tab): a title is
// one line of the list.
BOOL VPIsPlainTitle(LPCSTR lpTitle);

#define END_OF_MAIL_LINE "- End of Mail -"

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

#endif  // VESK_STORE_LISTLINE_H
