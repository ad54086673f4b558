// The window program: start-up, the main window and its message list, the
// dialog procedures, and the window state that belongs to the program.
#ifndef VESK_VESKMAIL_H
#define VESK_VESKMAIL_H

#include "res/resources.h"
#include "store/vputil.h"

#define MAIN_CLASS_NAME "VeskMailWClass"
#define WM_RESTORE_INSTANCE (WM_USER + 1)  // 1025: a second start asks this one to show itself
#define REFRESH_TIMER_ID 1
#define REFRESH_TIMER_MS 30000             // one tick every 30 seconds...
#define REFRESH_TICKS 30                   // ...and a refresh every 30th: 15 minutes of visible time
#define NEWMAIL_TIMER_ID 2
#define NEWMAIL_CHECK_MS 2000              // the new-mail check: one look at the mailbox every 2 seconds
#define PROFILE_KEY_NOTIFY "VeskMail Notify"  // 0: no desktop notification of new mail (default 1)
#define PROFILE_KEY_WINDOW "VeskMail Window"        // the main window's place and size: "x y width height"
#define PROFILE_KEY_READ_SIZE "VeskMail Read Size"  // the Read dialog's size: "width height"
#define PROFILE_KEY_SEND_SIZE "VeskMail Send Size"  // the Send dialog's size: "width height"
#define MAIN_TITLE_LEN 19                  // characters of the caption prefix
#define IDC_STATUS 2                       // the status line's control id
#define IDC_FIND_LABEL 120                 // the find bar: its label,
#define IDC_FIND_FIELD 121                 // ...the field of words,
#define IDC_FIND_TEXTS 122                 // ...and the check box that has the texts searched too
#define FIND_TIMER_ID 3                    // a pause in typing: the texts are searched
#define IDC_PANE_BAR 130                   // the reading pane: the sizing bar between it and the list,
#define IDC_PANE_REPLY 131                 // ...its buttons,
#define IDC_PANE_FORWARD 132
#define IDC_PANE_SAVE 133
#define IDC_PANE_DELETE 134
#define IDC_PANE_FROM_LABEL 135            // ...the sender,
#define IDC_PANE_FROM 136
#define IDC_PANE_TIME_LABEL 137            // ...the time posted,
#define IDC_PANE_TIME 138
#define IDC_PANE_TITLE_LABEL 139           // ...the whole title,
#define IDC_PANE_TITLE 140
#define IDC_PANE_TEXT 141                  // ...and the text
#define PROFILE_KEY_NEWEST_FIRST "VeskMail Newest First"  // 1: the list shows the newest message first
#define PROFILE_KEY_TRASH_DAYS "VeskMail Trash Days"      // days a deleted message stays in the trash (default 30)
#define IDM_OFFER_DRAFT 9001               // no menu item: posted at start, a kept draft is offered
#define BEEP_PLAIN ((UINT)-1)              // MessageBeep's plain beep

// Window state of the program (the store holds the rest of the global state).
extern HINSTANCE hInst;          // this program's instance
extern HWND hWndVeskMail;        // the main window (after a second start: the first one's)
extern HWND hWndMsgList;         // the list box over the main window's client area
extern HWND hWndStatus;          // the status line under it
extern SHORT RefreshCount;       // timer ticks counted since the last timed refresh
extern SHORT IsVeskMailIconic;   // 1 while the main window is minimised
extern char MainTitle[MAIN_TITLE_LEN + 1];  // the caption prefix, each byte complemented, and a zero

// The entry the platform calls. Hands over to a running instance (restores
// and activates it, returns 0) or runs the program, which a stop signal
// (SIGINT, SIGTERM, SIGHUP) ends as the main window's close does; returns
// the quit message's code (0, or StopExitStatus() after a stop signal), or
// 0 when the program could not start.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// Registers the main window's class. Non-zero when registered.
BOOL InitApplication(HINSTANCE hInstance);

// Creates and shows the main window and its list box, loads the user name,
// sets the caption, allocates the text buffer, fills the list and starts the
// refresh timer. 1 on success, 0 when the main window cannot be created.
BOOL InitInstance(HINSTANCE hInstance, int nCmdShow);

// Frees the text buffer; hMasterText becomes 0.
void CleanUp(void);

// The main window's procedure.
LRESULT MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Caption: the prefix and WhoIAm while set up, else the request to set up.
void SetMainWindowTitle(void);

// Rebuilds the list from WhoIAm's mailbox under its lock: one line per
// record and the end line, the selected message selected again and the
// list scrolled as it was. The status line says how many messages and new
// ones there are and when they were listed, or why the list was not
// rebuilt (for another station's lock, the store's text of whose it is;
// for a stale one, that opening a message breaks it). 1 when rebuilt; 0
// when there is no list box, the station is not set up or there is no text
// buffer (the list then holds the end line only), or the mail directory is
// not the one set up (VPCheckShareMark), the lock was not had or the
// mailbox cannot be read (the list stays as it was), or another store
// operation runs (the refresh then runs once it ends).
BOOL BrowseMessageList(void);

// As BrowseMessageList, but the whole mailbox is read, whatever changed:
// what reading only the changes cannot see (a read mark on a new message
// past those watched, damage in place) shows, and a search of the texts
// has every text to look at.
BOOL RelistWholeMailbox(void);

// The main window goes: the list's record places and where it ended go with
// it (the next window lists whole).
void ForgetList(void);

// Reads message lNumber of the list, whose line is lpLine, by the place the
// list found it at (that record alone, under the mailbox lock, with leave
// to force a stale one when bMayForce) into *lpMsg and lpText (cbText
// bytes); with bMarkRead it is marked read as opening marks it, and its
// line shows it. Returns 1, or 0 with the store's failure: VPFAIL_CHANGED
// when the mailbox is not the one listed or the message is not the one the
// line shows (the list must be brought up to date).
BOOL ReadListedMessage(LONG lNumber, LPCSTR lpLine, BOOL bMarkRead, BOOL bMayForce, MailMsg *lpMsg, LPSTR lpText,
                       LONG cbText);

// The new-mail check: checks the share mark (VPCheckShareMark: on 0 the
// status line says why and nothing is listed), looks at the user's mailbox
// (one call, no lock, no read) and rebuilds the list only when it changed
// since the last list was made, or when the last list could not be made
// (every check; every few checks while another station's lock kept it
// out). A mail directory gone out of reach is told on the status line.
// Nothing while another store operation runs (the next check looks). A list that grew by new messages while the main window is not the
// active one (or is minimised) is told by a desktop notification ("New mail
// from bob: Lunch on Friday", "3 new messages"; off with the profile key
// VeskMail Notify = 0) and the window is marked as wanting attention.
void CheckForNewMail(void);

// Store operations run one at a time (app/storework.cpp). A pause inside
// one runs the event loop, where activation, a timer tick, a key on the list
// or a box's modal loop could start a second one over the store's state
// (its error text, its locks): every operation asks first.

// 1 when no store operation runs and no stop signal has come: the caller's
// operation begins and must be ended with EndStoreWork. 0 otherwise: the
// caller starts none.
BOOL BeginStoreWork(void);
// Ends the operation BeginStoreWork began. A close of the main window
// queued meanwhile is posted to it now (WM_CLOSE), else a queued refresh
// (IDM_REFRESH); the status line loses the busy word.
void EndStoreWork(void);
BOOL StoreWorkUnderWay(void);  // 1 while a store operation runs
void QueueRefresh(void);       // while one runs: the list is refreshed once it ends
void QueueClose(void);         // while one runs: the main window closes once it ends
// A command while one runs: a plain beep, and the status line says
// "Busy: the mail operation under way must end first." until it ends.
void RefuseWhileBusy(void);

// 1 when the last store call failed because the user said so (No to
// breaking a lock, Cancel in the wait box) or a stop signal came: that is
// no error, and no error box tells it.
BOOL UserStoppedIt(void);

// After a store call failed with VPFAIL_CHANGED: the list is rebuilt and
// the user told in a box owned by hOwner that the mailbox changed and
// nothing was done.
void ReportMailboxChanged(HWND hOwner);

// Where windows open (app/placement.cpp). Sizes and places are those of
// GetWindowRect and MoveWindow, kept in the profile's program section.

// Cuts *lpRect to the work area of the screen it lies most on (the primary
// screen's when it lies on none), then moves it to lie within that area.
void FitOnScreen(RECT *lpRect);

// The rectangle kept under lpKey ("x y width height"), fitted on the screen
// as FitOnScreen does. Where no place is kept ("width height") or windows
// cannot be placed (CanPlaceWindows 0) its left and top are CW_USEDEFAULT and
// only its size counts, cut to the screen. Returns 1, 0 when none is kept or
// it is no rectangle.
BOOL LoadWindowPlace(LPCSTR lpKey, RECT *lpRect);

// Keeps hWnd's place and size under lpKey; nothing for a minimised window.
// Where windows cannot be placed only the size is kept, beside the place
// kept before (or alone, "width height"). The profile is written only when
// the kept text changes.
void SaveWindowPlace(HWND hWnd, LPCSTR lpKey);

// Gives the dialog hDlg the size kept under lpKey ("width height"), from
// where it stands, fitted on the screen as FitOnScreen does (never below its
// template's size), and sends it WM_SIZE so its controls follow. Nothing
// when no size is kept. For WM_INITDIALOG, after its layout is noted.
void RestoreDialogSize(HWND hDlg, LPCSTR lpKey);

// Keeps the size of hDlg under lpKey (written only when it changes).
void SaveDialogSize(HWND hDlg, LPCSTR lpKey);

// The find bar and the list's view (app/findbar.cpp). The find bar's words
// filter the list: at once by senders and titles, or, with its check box,
// by texts too, at the next list after a pause in typing. Lines keep the
// mailbox's numbers and indices whatever shows.
extern HWND hWndFindLabel, hWndFindField, hWndFindTexts;  // the find bar's controls (NULL while it is closed)
void LoadViewSettings(void);          // newest first or not, from the profile, and its menu item's mark
int FindBarHeight(void);              // pixels the bar takes over the list; 0 while hidden
void LayOutFindBar(int cx);           // the bar's controls across the top, cx pixels wide
void ShowFindBar(void);               // opens the bar (Ctrl+F) and puts the focus in its field
// Closes the bar: every message shows again, the focus goes to the list.
void CloseFindBar(void);
void ForgetFindBar(void);             // the main window goes, and its find bar with it: no words are in force
// A command from the bar's controls (typing, Escape, Enter or Down, the
// check box). Returns 1 when it was one of theirs.
BOOL OnFindCommand(WPARAM wParam, LPARAM lParam);
void OnFindTimer(void);               // the pause in typing is over: the texts are searched
BOOL Filtering(void);                 // 1 while words typed filter the list
BOOL FindSearchesTexts(void);         // 1 while they are looked for in the texts: a list reads them
// A list that reads texts: the matches are noted anew, one message at a
// time, each by its number (the last list had lMessagesBefore).
void BeginTextMatches(LONG lMessagesBefore);
void NoteTextMatch(LONG lNumber, const MailMsg *lpMsg, LPCSTR lpText);
// The list's view from the words in force and the order chosen (bNarrow:
// the words only narrow those before them, so only lines showing are asked).
void ApplyListView(BOOL bNarrow);
LONG ShownMessageCount(void);         // messages the list shows (the end line aside)
// "12 of 100,000 messages match" for lMessages in the mailbox, into lpOut. Returns its length.
int FormatMatchStatus(LPSTR lpOut, int cbOut, LONG lMessages);
void ToggleNewestFirst(void);         // the menu item: the other order, kept in the profile
BOOL NewestFirst(void);               // 1 while the list shows the newest message first
// Next New: the next new message below the selection (from the top again
// past the last) is selected and the list has the focus; a beep if none.
void SelectNextNew(void);
// At start: the first new message from the top is selected, or the newest
// one when none is new, and the list has the focus.
void SelectStartLine(void);
void TurnToList(void);                // the focus to the list, its first line selected if none is

// The reading pane (app/pane.cpp), beside or under the list: the selected
// message as the Read dialog shows it, marked read after the profile's
// seconds (VeskMail Mark Read Seconds, default 1) as opening marks it. Its
// place and size are kept in the profile.
void LoadPaneSettings(void);          // at start: the pane as the profile keeps it, and its menu items' marks
void TogglePane(void);                // View, Reading Pane (F8): it opens or closes
void TogglePaneBelow(void);           // View, Pane Below the List: under the list, or beside it
BOOL PaneShown(void);                 // 1 while the pane is open
// The list (and the pane with its sizing bar, when open) laid out in the
// rectangle x, y, cx, cy of the main window's client area.
void LayOutListAndPane(int x, int y, int cx, int cy);
// The pane shows the selected message: read when another is selected, or
// after the list changed under it; nothing while the same one is selected.
void PaneFollowSelection(void);
// A command of the pane's buttons, its sizing bar or the Message menu (on
// the selected message, whether the pane shows or not). Returns 1 when it
// was one of theirs.
BOOL OnPaneCommand(HWND hWnd, WPARAM wParam, LPARAM lParam);
BOOL OnPaneTimer(WPARAM wParam);      // its timers: the mark read, the retry. 1 when it was one of them
void ForgetPane(void);                // the main window goes: the pane's place is kept, its state forgotten
int StatusLineHeight(void);           // pixels the status line takes at the bottom

// The Read dialog's commands on a message shown elsewhere (the pane, the
// Message menu): idCommand IDC_READ_REPLY, _FORWARD, _SAVE, _PRINT or
// _DELETE on message lNumber of the mailbox, *lpMsg with its text lpText,
// dialogs and boxes owned by hOwner; a delete brings the list up to date.
void ActOnMessage(HWND hOwner, UINT idCommand, LONG lNumber, const MailMsg *lpMsg, LPCSTR lpText);

// The status line says what the list is: the counts (or, while filtering,
// how many match) and when it was made, with what the last list found of
// damage; or why it could not be made.
void ShowListStatus(void);

// The main window's children laid out again over its client area.
void RelayOutMainWindow(void);

// A line of the program's own on the status line; the refreshes of the next
// few seconds (the window activated as a dialog closes) leave it standing.
void SayOnStatusLine(LPCSTR lpText);
void ForgetStatusNote(void);  // the main window goes: its note with it

// After a store call on a line failed: a changed mailbox is brought up to
// date and said so; any other reason is shown (lpWhat before it), with the
// list refreshed.
void ReportLineFailure(HWND hWnd, LPCSTR lpWhat);

// The user's own files (app/ownfiles.cpp).

// The file the Read dialog's message comes from when it is not the mailbox
// (a Trash or Sent view's: its Delete takes it out of that file for good);
// NULL: the mailbox.
extern const MAILBOXREF *ReadDialogSource;
// Deletes message lNumber of the mailbox (checked against lpExpect) with a
// copy kept in the trash first; when the copy cannot be made, asks hOwner's
// user whether to delete it without one. lpTitle is what Undo Delete looks
// for. Returns 1 when deleted; 0 with the store's failure (VPFAIL_DECLINED
// when the user said No).
BOOL DeleteKeepingCopy(HWND hOwner, LONG lNumber, const MSGEXPECT *lpExpect, LPCSTR lpTitle);
// The status line after a delete: "Message 3 moved to the trash (Ctrl+Z undoes)".
void TellMovedToTrash(LONG lNumber);
void ForgetUndo(void);  // the main window goes: nothing is left to undo
// Undo Delete (Ctrl+Z): the last message this window moved to the trash
// goes back into the mailbox, at its end; a beep when there is none.
void UndoDelete(HWND hWnd);
// The Trash (bTrash) or Sent view: the file's messages, to open, restore
// (trash) and empty (trash).
void ShowOwnFile(HWND hWnd, BOOL bTrash);
// At start: the messages deleted longer ago than the profile's days leave the trash.
void ExpireTrash(void);
// At start: a draft a crash or a logout left is offered, and opened in the
// Send dialog when the user wants it (No keeps it for the next start).
void OfferDraft(HWND hWnd);
// File, Export: the mailbox written as an mbox file the user chooses.
void ExportMailbox(HWND hWnd);

// Dialog procedures: non-zero when the message was handled.
BOOL About(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);          // About, Disclaimer, Information
BOOL SetUpDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);   // "SETUP"
BOOL SendDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);    // "SENDMAIL"
BOOL ReadDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);    // "READMAIL"
BOOL ForwardDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam); // "FORWARD", over the Read dialog
BOOL SaveAsDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);  // "SAVEAS", over the Read dialog

#endif  // VESK_VESKMAIL_H
