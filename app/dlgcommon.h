// What the dialog procedures share: the limits of their fields, the error
// box, the time-posted text, and delivery to every name of a recipient list.
#ifndef VESK_DLGCOMMON_H
#define VESK_DLGCOMMON_H

#include "app/veskmail.h"
#include "res/dialogs.h"

#define FIELD_TEXT_MAX 127                     // recipients, title, directory, path: characters typed
#define FIELD_BUFFER_SIZE (FIELD_TEXT_MAX + 1) // ...and the buffer they are taken into
#define MESSAGE_TEXT_MAX (TEXT_BUFFER_SIZE - 1) // a message text; the buffer keeps one byte for its zero

// Shows lpText in an error box owned by hOwner: the default caption, the stop icon.
void ShowDialogError(HWND hOwner, LPCSTR lpText);

// Makes the edit iId of hDlg stop taking input at iMaxBytes bytes.
void LimitField(HWND hDlg, int iId, int iMaxBytes);

// Shows the clock and date texts of lTime, "14:03:22  Tue Mar 05, 1991", in
// the control iId of hDlg.
void ShowTimePosted(HWND hDlg, int iId, LONG lTime);

// Watch the store's one question, whether to break a lock, during a store
// call: BeginQuestionWatch before it, EndQuestionWatch after it, which
// returns 1 if the user declined (the call then failed for that reason, and
// the user knows it). The boxes are shown as always.
void BeginQuestionWatch(void);
BOOL EndQuestionWatch(void);

// Shows VPErrorText in an error box owned by hOwner after a store call
// failed, unless the user declined the question or the store gave no reason.
void ReportStoreFailure(HWND hOwner, BOOL bDeclined);

// Delivers MasterMailMsg and the text buffer to every name of lpList (which
// is used up), one AppendMessage per name, MasterMailMsg.recipient set to
// each in turn. A recipient who did not receive the message is named, with
// the reason, in one error box owned by hOwner after the loop; a recipient
// skipped because the user declined to break the lock is not. Returns the
// number of recipients who received it.
int DeliverToRecipientList(HWND hOwner, LPSTR lpList);

#endif  // VESK_DLGCOMMON_H
