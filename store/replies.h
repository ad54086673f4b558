// Replies: the one recipient, the title and the quoted text, by the same
// rules for the Read dialog's Reply and the client's reply.
#ifndef VESK_STORE_REPLIES_H
#define VESK_STORE_REPLIES_H

#include "store/records.h"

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

#endif  // VESK_STORE_REPLIES_H
