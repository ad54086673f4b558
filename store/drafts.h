// The draft of the message being composed, kept on this station in the
// user's private folder so that a crash, a kill or a logout loses nothing
// typed.
#ifndef VESK_STORE_DRAFTS_H
#define VESK_STORE_DRAFTS_H

#include "store/records.h"

#define DRAFT_RECIPIENTS_SIZE (TITLE_MAX + 1)  // the recipient line a draft keeps, with its zero

// The draft file (drafts.vp in the private folder) holds two records of the
// mailbox format: the message (sender, send time, title, text; its
// recipient field the line's first name, for the question at start) and a
// record whose title is the whole recipient line.

// Replaces the draft with lpMsg's title, sender and send time, the text
// lpText (zero-terminated) and the recipient line lpRecipients: written to a
// scratch file of a name of its own, made durable and renamed over the
// draft, so a crash leaves the old draft or the new one. MasterMailMsg and
// the text buffer are as they were afterwards. Returns 1, or 0 with
// VPErrorText (the old draft kept).
BOOL VPSaveDraft(LPCSTR lpRecipients, const MailMsg *lpMsg, LPCSTR lpText);

// The draft, when there is one: lpRecipients (DRAFT_RECIPIENTS_SIZE bytes),
// *lpMsg and lpText (TEXT_BUFFER_SIZE bytes). Returns 1 when a whole draft
// was read; 0 when there is none (VPErrorText ""), or it cannot be read
// (VPErrorText says why).
BOOL VPLoadDraft(LPSTR lpRecipients, MailMsg *lpMsg, LPSTR lpText);

// Removes the draft (a message sent or thrown away). Returns 1, also when
// there was none; 0 with VPErrorText when it stays.
BOOL VPRemoveDraft(void);

#endif  // VESK_STORE_DRAFTS_H
