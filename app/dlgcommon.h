// What the dialog procedures share: the limits of their fields, the error
// box, the time-posted text, delivery to every name of a recipient list,
// completion of user names, and what the Send dialog opens with.
#ifndef VESK_DLGCOMMON_H
#define VESK_DLGCOMMON_H

#include "app/veskmail.h"
#include "res/dialogs.h"

#define FIELD_TEXT_MAX 127                     // a directory or a path: characters typed
#define FIELD_BUFFER_SIZE (FIELD_TEXT_MAX + 1) // ...and the buffer they are taken into
#define RECIPIENT_BUFFER_SIZE (RECIPIENT_LINE_MAX + 1)  // a recipient line and its zero
#define MESSAGE_TEXT_MAX (TEXT_BUFFER_SIZE - 1) // a message text; the buffer keeps one byte for its zero
#define MESSAGE_LIST_NAME "Messages"           // what a screen reader calls a list of messages
#define MESSAGE_TEXT_NAME "Message text"       // ...and the field of a message's text

// Shows lpText in an error box owned by hOwner: the default caption, the stop icon.
void ShowDialogError(HWND hOwner, LPCSTR lpText);

// Makes the edit iId of hDlg stop taking input at iMaxBytes bytes.
void LimitField(HWND hDlg, int iId, int iMaxBytes);

// Shows the clock and date texts of lTime, "14:03:22  Tue Mar 05, 1991", in
// the control iId of hDlg.
void ShowTimePosted(HWND hDlg, int iId, LONG lTime);

// Shows VPErrorText in an error box owned by hOwner after a store call
// failed, unless the user stopped it (UserStoppedIt: declined to break a
// lock, cancelled a wait; the user knows why) or the store gave no reason.
void ReportStoreFailure(HWND hOwner);

// After a store call that succeeded: its warning (VPWarningText: a delivery
// made whose file then failed to close, damaged bytes that went to a file
// of a name of their own), when it has one, in a box owned by hOwner.
void TellStoreWarning(HWND hOwner);

// Delivers MasterMailMsg and the text buffer to every name on the recipient
// line idTo of hDlg, one AppendMessage per name, MasterMailMsg.recipient set
// to each in turn. A line with no name says "No recipient."; names that
// have no mailbox yet are asked about once ("dave has no mailbox in the mail
// directory yet. Send anyway?"), and No sends nothing. Recipients who did
// not receive it are named with the reason in one error box (but for those
// the user gave up on: UserStoppedIt), and the line then holds only their
// names, for another try. While another store operation runs nothing is
// sent (RefuseWhileBusy). Returns 1 when every name on the line received
// the message (the dialog may close), 0 otherwise.
BOOL DeliverFromDialog(HWND hDlg, int idTo);

// Gives the recipient edit idTo of hDlg the users of the mail directory
// (VPListUsers) to complete the name being typed from: all of them when
// they are at most COMPLETION_USERS_MAX, else the directory is asked for
// the names that begin with each word typed, so that a directory crowded
// with names still offers the ones that match. The words it completes are
// runs of letters, as ParseRecipientList separates names. A directory that
// cannot be read leaves the edit without completion.
#define COMPLETION_USERS_MAX 1024  // far more than the users of one mail directory
void OfferUserNames(HWND hDlg, int idTo);

// What the Send dialog opens with. All empty (Send from the menu), it opens
// empty; the Read dialog's Reply fills it right before it opens the Send
// dialog and empties it when that closes. The Send dialog shows it at
// WM_INITDIALOG, with the caret at the start of a given text, and asks
// before Cancel throws away a title or text that differ from it.
typedef struct tagSENDFIELDS {
  char szTo[RECIPIENT_BUFFER_SIZE];  // the recipient line
  char szTitle[TITLE_MAX + 1];       // the title
  char szText[TEXT_BUFFER_SIZE];     // the text, CR LF line ends
} SENDFIELDS;
extern SENDFIELDS SendOpening;
// 1: the next Send dialog opens on a kept draft (SendOpening holds it): it
// counts as typed, so closing it asks before the draft is thrown away.
extern BOOL SendOpensDraft;

// The store's texts begin in lower case, to follow a colon; a line of its
// own begins with a capital.
void Capitalize(LPSTR lpText);

// The number the profile's key lpKey (program section) holds: its leading
// digits, read no further than past lMost. Returns 1 with *lplValue, 0 when
// the key is missing or does not begin with a digit.
BOOL ReadProfileNumber(LPCSTR lpKey, LONG lMost, LONG *lplValue);

// How a control of a resizable dialog follows the dialog's size.
#define FOLLOW_RIGHT 1   // moves with the right edge
#define FOLLOW_WIDTH 2   // takes the width gained
#define FOLLOW_HEIGHT 4  // takes the height gained
typedef struct tagFOLLOWER {
  int id;       // the control
  int fFollow;  // FOLLOW_* bits
} FOLLOWER;

// A dialog the user may make larger: how its controls follow its size, and
// where the size is kept between runs.
typedef struct tagRESIZABLE {
  const FOLLOWER *lpFollowers;  // the controls that follow the size
  int cFollowers;               // how many there are
  LPCSTR lpszSizeKey;           // the profile key its size is kept under
  int cx;                       // the client width its controls were last laid out for, in pixels
  int cy;                       // ...and the height
} RESIZABLE;

// At WM_INITDIALOG: notes the client size as laid out, then gives the
// dialog the size kept for it (RestoreDialogSize).
void StartResizableDialog(HWND hDlg, RESIZABLE *lpDialog);

// At WM_SIZE (lParam as it came): moves and sizes the following controls by
// what the dialog gained or lost since the last layout.
void FollowDialogSize(HWND hDlg, RESIZABLE *lpDialog, LPARAM lParam);

// At WM_DESTROY: keeps the dialog's size for the next time (SaveDialogSize).
void EndResizableDialog(HWND hDlg, const RESIZABLE *lpDialog);

// The question before a dialog throws away what was typed: 1 when the
// user agrees.
BOOL AgreeToDiscard(HWND hDlg, LPCSTR lpWhat);

#endif  // VESK_DLGCOMMON_H
