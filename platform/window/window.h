// The window half of the platform layer: windows, controls, dialogs,
// resources, timers and the program's entry. Declarations only: Qt stays in
// the sources.
#ifndef VESK_PLATFORM_WINDOW_H
#define VESK_PLATFORM_WINDOW_H

#include "platform/system/system.h"

// These services are implemented on Qt 6 Widgets in the library platform_qt;
// a program that uses them starts through PlatformMain. Everything runs on one
// thread. Strings passed in and out are UTF-8; bytes that are not valid UTF-8
// are shown as the Windows-1252 characters of those bytes (never dropped), and
// a count that bounds a returned string never cuts a character in half.

// ---------------------------------------------------------------------------
// Handles and callback types
// ---------------------------------------------------------------------------
typedef struct tagINSTANCE *HINSTANCE;  // a running program; NULL is none
typedef struct tagICON *HICON;          // an icon from the resources
typedef struct tagCURSOR *HCURSOR;      // a mouse cursor
typedef struct tagGDIOBJ *HGDIOBJ;      // a stock drawing object
typedef HGDIOBJ HBRUSH;                 // a brush (a window class's background)
typedef uintptr_t HMENU;                // a menu, or a child window's control id
typedef WORD ATOM;                      // a registered class; 0 is failure

typedef LRESULT (*WNDPROC)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// A dialog procedure: non-zero when it handled the message.
typedef BOOL (*DLGPROC)(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
typedef void (*TIMERPROC)(HWND hWnd, UINT message, UINT idTimer, DWORD dwTime);
typedef int (*WINMAINPROC)(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))

typedef struct tagPOINT {
  int x;  // horizontal, pixels
  int y;  // vertical, pixels
} POINT;

typedef struct tagRECT {
  int left;    // left edge
  int top;     // top edge
  int right;   // right edge (exclusive)
  int bottom;  // bottom edge (exclusive)
} RECT;

typedef struct tagMSG {
  HWND hwnd;      // the window the message is for
  UINT message;   // WM_...
  WPARAM wParam;  // first parameter
  LPARAM lParam;  // second parameter
  DWORD time;     // milliseconds since the program started, when it was queued
  POINT pt;       // mouse position then (always 0,0 here)
} MSG;

typedef struct tagWNDCLASS {
  UINT style;              // class style (accepted, not used)
  WNDPROC lpfnWndProc;     // the window procedure of every window of the class
  int cbClsExtra;          // extra class bytes (must be 0)
  int cbWndExtra;          // extra window bytes (must be 0)
  HINSTANCE hInstance;     // the registering program
  HICON hIcon;             // icon of the class's windows, or NULL
  HCURSOR hCursor;         // cursor over the client area, or NULL
  HBRUSH hbrBackground;    // background of the client area, or NULL
  LPCSTR lpszMenuName;     // name of the menu resource of the class's top-level windows, or NULL
  LPCSTR lpszClassName;    // the class name (matched case-insensitively)
} WNDCLASS;

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
#define WM_CREATE 0x0001          // sent by CreateWindow before it returns; lParam its lpParam
#define WM_DESTROY 0x0002         // sent by DestroyWindow, before the children go
#define WM_SIZE 0x0005            // wParam SIZE_*, lParam MAKELONG(client width, client height)
#define WM_ACTIVATE 0x0006        // wParam WA_*, HIWORD(lParam) non-zero when minimised
#define WM_SETREDRAW 0x000B       // wParam FALSE: stop drawing; TRUE: draw again (once)
#define WM_SETTEXT 0x000C         // lParam LPCSTR
#define WM_GETTEXT 0x000D         // wParam buffer size, lParam LPSTR; returns the length copied
#define WM_GETTEXTLENGTH 0x000E   // returns the length of the text in bytes
#define WM_CLOSE 0x0010           // the user asked to close; DefWindowProc destroys the window
#define WM_QUIT 0x0012            // ends GetMessage's loop; wParam the exit code
#define WM_INITDIALOG 0x0110      // to a dialog procedure before the dialog shows; TRUE: set the focus
#define WM_COMMAND 0x0111         // wParam the id; lParam MAKELONG(control serial, notification), 0 for a menu
#define WM_TIMER 0x0113           // wParam the timer id, lParam its TIMERPROC or 0
#define WM_VKEYTOITEM 0x002E      // to the parent of a LBS_WANTKEYBOARDINPUT list: wParam MAKELONG(virtual key,
                                  // selected index or LB_ERR), lParam the list; return -1 for the list's
                                  // own handling of the key, -2 when the parent handled it (the key then
                                  // goes no further, not to a dialog either). A dialog procedure returns
                                  // the answer itself. The index is its low 16 bits (LB_GETCURSEL has all)
#define WM_USER 0x0400            // first message number free for a window class's own use

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define WA_INACTIVE 0
#define WA_ACTIVE 1

// ShowWindow commands.
#define SW_HIDE 0        // hide (a top-level window is not minimised: it goes from the screen)
#define SW_SHOWNORMAL 1  // show in the normal size (not minimised or maximised) and activate
#define SW_SHOW 5        // show in the current size and activate
#define SW_MINIMIZE 6    // minimise
#define SW_RESTORE 9     // as SW_SHOWNORMAL

// Virtual keys (WM_VKEYTOITEM). Besides these, space, letters and digits come
// as their character ('A' for a and A); other keys go to the list unasked.
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_DELETE 0x2E

// PeekMessage options.
#define PM_REMOVE 0x0001

// ---------------------------------------------------------------------------
// Styles
// ---------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

#define CW_USEDEFAULT ((int)0x80000000)  // position or size left to the layer

// List box styles. Sorting and multiple selection are not provided.
#define LBS_NOTIFY 0x0001        // report LBN_DBLCLK and LBN_SELCHANGE to the parent
#define LBS_USETABSTOPS 0x0080   // expand tab characters to tab stops (LB_SETTABPOSITIONS; else every 32 dialog units)
#define LBS_WANTKEYBOARDINPUT 0x0400  // key presses on the list go to the parent first, as WM_VKEYTOITEM

// Edit styles.
#define ES_LEFT 0x0000
#define ES_MULTILINE 0x0004      // several lines (Enter starts a new line); with WS_VSCROLL a scroll bar
#define ES_AUTOVSCROLL 0x0040
#define ES_AUTOHSCROLL 0x0080    // multi-line: no word wrap
#define ES_READONLY 0x0800       // the text can be read, selected and copied, not changed
// This layer's own, for a one-line edit outside a dialog (a search field):
// Escape goes to the parent as EN_ESCAPE, Enter and Down as EN_RETURN, and
// the edit does nothing more with them.
#define ES_NOTIFYKEYS 0x4000

// Static styles.
#define SS_LEFT 0x0000
#define SS_CENTER 0x0001
#define SS_RIGHT 0x0002
#define SS_NOPREFIX 0x0080       // show "&" as it is instead of underlining the next letter

// The sizing bar, this layer's own control ("sizebar"): a thin bar between
// two parts of a window that the user drags with the mouse, or moves with
// the arrow keys while it has the focus. While it moves it sends its parent
// WM_COMMAND with SZBN_MOVED; SZB_GETPOS then gives where it was taken to.
// It moves nothing itself: the parent lays out its parts (and the bar).
#define SZBS_VERT 0x0001         // a bar between a left and a right part (it moves across); else between a
                                 // top and a bottom part (it moves up and down)

// Button styles.
#define BS_PUSHBUTTON 0x0000
#define BS_DEFPUSHBUTTON 0x0001  // the default button: Enter presses it
#define BS_AUTOCHECKBOX 0x0003   // a check box that turns itself on and off (BN_CLICKED each time)

// Dialog styles.
#define DS_MODALFRAME 0x0080

// ---------------------------------------------------------------------------
// Control messages and notifications. The control messages share their
// numbers with WM_USER + n; they mean what is listed here only when sent to
// a control of that kind.
// ---------------------------------------------------------------------------
#define LB_OKAY 0
#define LB_ERR (-1)

#define LB_ADDSTRING (WM_USER + 1)     // lParam LPCSTR; adds a line at the end; returns its index
#define LB_DELETESTRING (WM_USER + 3)  // wParam index; removes that line (the lines after it move up one
                                       // index); returns the lines left, or LB_ERR for a bad index
#define LB_RESETCONTENT (WM_USER + 5)  // removes every line
#define LB_SETCURSEL (WM_USER + 7)     // wParam index (-1: none); selects and shows the line
#define LB_GETCURSEL (WM_USER + 9)     // returns the selected index from 0, or LB_ERR
#define LB_GETTEXT (WM_USER + 10)      // wParam index, lParam LPSTR of LB_GETTEXTLEN + 1 bytes; returns the length
#define LB_GETTEXTLEN (WM_USER + 11)   // wParam index; returns the line's length in bytes, or LB_ERR
#define LB_GETCOUNT (WM_USER + 12)     // returns the number of lines
#define LB_GETTOPINDEX (WM_USER + 15)  // returns the index of the first visible line
#define LB_SETTOPINDEX (WM_USER + 24)  // wParam index; scrolls so that line is the first visible (as far as
                                       // the list scrolls); returns LB_OKAY, or LB_ERR for a bad index
// This layer's own: wParam the number of stops, lParam const int * of stop
// positions in pixels from the line's left edge, ascending. The n-th tab of
// a line moves to the first given stop right of the text before it; past
// the last given stop, the fixed stops go on. wParam 0: the fixed stops
// again. Returns LB_OKAY.
#define LB_SETTABPOSITIONS (WM_USER + 40)

// The list's view, this layer's own. Every index the program gives and gets
// (LB_SETCURSEL, LB_GETCURSEL, LB_GETTEXT, LB_GETCOUNT, LB_GETTOPINDEX,
// LB_SETTOPINDEX, WM_VKEYTOITEM) stays the line's own, its place in the
// order the lines were added; the view decides only which of them show, and
// where. A line that does not show cannot be selected (LB_SETCURSEL gives
// LB_ERR for it) and is never the top index.
//
// Asked once for each line (when the view is set, and for each line added
// while it is set): 1 when the line shows.
typedef BOOL (*LISTFILTERPROC)(int iIndex, LPCSTR lpLine, int cbLine, LPVOID lpContext);
typedef struct tagLISTVIEW {
  UINT uFlags;               // LV_* below
  LISTFILTERPROC lpfnShow;   // which lines show; NULL: every line
  LPVOID lpContext;          // handed to lpfnShow; must live as long as the view is set
} LISTVIEW;
#define LV_REVERSE 0x0001    // the lines show last added first
#define LV_LASTSTAYS 0x0002  // with LV_REVERSE: the last line added stays at the bottom (a closing line)
#define LV_NARROW 0x0004     // lpfnShow lets through no line the view before it hid: only the lines
                             // showing are asked
// lParam const LISTVIEW * (copied; NULL: every line, in order). The selected
// line stays selected when it still shows. Returns the number of lines shown.
#define LB_SETVIEW (WM_USER + 43)
// wParam a row of the view from the top (0 the first); returns the index of
// the line shown there, or LB_ERR past the last row.
#define LB_GETSHOWNINDEX (WM_USER + 44)
// wParam an index; returns the row of the view it shows in, or LB_ERR when
// it does not show.
#define LB_GETSHOWNROW (WM_USER + 45)
#define LB_GETSHOWNCOUNT (WM_USER + 46)  // returns the number of lines the view shows
// wParam an index, lParam TRUE: the line is drawn in bold (FALSE: as the
// others). Returns LB_OKAY, or LB_ERR for a bad index. A line longer than
// the list is wide ends in "…" at the list's edge, and its last column (the
// text after its last tab) is its tooltip, whole.
#define LB_SETITEMBOLD (WM_USER + 47)
// This layer's own: wParam an index, lParam LPCSTR: the line's text
// becomes that (its bold and its place stay); the view's filter is asked
// about it again. Returns LB_OKAY, or LB_ERR for a bad index.
#define LB_SETLINETEXT (WM_USER + 48)
// This layer's own: lParam an ACCESSIBLETEXTPROC (NULL: none), which turns
// a line into what assistive technology (a screen reader) reads for it; the
// line on the screen stays as it is. The procedure gets the line's bytes
// (lpLine, cbLine, a zero after them) and room for cbText bytes (cbLine +
// LB_ACCESSIBLE_TEXT_ROOM) in lpText, and returns the bytes it stored
// there, a zero after them. A tab in what it gives is read as a blank.
// With none set a line is read as it stands, each tab a blank. Returns
// LB_OKAY.
typedef int (*ACCESSIBLETEXTPROC)(LPCSTR lpLine, int cbLine, LPSTR lpText, int cbText);
#define LB_SETACCESSIBLETEXTPROC (WM_USER + 49)
#define LB_ACCESSIBLE_TEXT_ROOM 256  // bytes the text read for a line may take beyond the line's own

// To a sizing bar: returns where it was last dragged or moved to, in its
// parent's client pixels: the x of its left edge (SZBS_VERT) or the y of
// its top edge.
#define SZB_GETPOS (WM_USER + 60)
#define SZBN_MOVED 0x0900  // this layer's own: the sizing bar was dragged or moved by a key (SZB_GETPOS: where to)
#define SZB_KEY_STEP 16    // pixels an arrow key moves a sizing bar

#define LBN_SELCHANGE 1  // the selection changed
#define LBN_DBLCLK 2     // a line was double-clicked (it is then the selected line)

#define EM_LIMITTEXT (WM_USER + 21) // wParam the most bytes the text may hold (0: no limit); typing stops there
// To an edit: wParam TRUE makes it read-only (ES_READONLY: the text can be
// read, selected and copied, with the caret moved by the keys, and nothing
// typed changes it; assistive technology is told it is not editable),
// FALSE editable again. Returns 1, 0 for any other control.
#define EM_SETREADONLY (WM_USER + 31)
// This layer's own, to a one-line edit: wParam the number of words, lParam
// const char *const * of that many zero-terminated words (copied: the array
// may go after the call; wParam 0 ends completion). As the user types, the
// word at the caret, a run of letters A-Z and a-z (anything else separates
// words), is completed from the words that begin with it, matched without
// regard to case: a popup lists them in the order given, Up and Down choose
// one, Enter or a click accepts it, Escape closes the popup (while it is
// open, Enter and Escape go no further: with nothing chosen, Enter only
// closes it). The popup does not open for an empty word, nor when the one
// word offered is the word typed. Accepting replaces just that word, whole,
// with the word chosen, as typing would (within the edit's EM_LIMITTEXT),
// and puts the caret behind it. Returns the number of words taken, 0 for
// any other control.
#define EM_SETCOMPLETIONS (WM_USER + 41)
// This layer's own, to a one-line edit: lParam a COMPLETIONPROC (NULL: none)
// that the edit asks, each time the word at the caret changes, for the words
// that begin with it: it gets the letters typed before the caret (UTF-8)
// and room for nMax words of cbWord bytes each, one after another, in
// lpWords, and returns how many it stored. Those words are then
// offered as EM_SETCOMPLETIONS offers its own, in place of them: for a
// source too large to hand over whole, so that what is offered is always
// what matches. Returns 1 for a one-line edit, 0 for any other control.
typedef int (*COMPLETIONPROC)(LPCSTR lpTyped, char *lpWords, int cbWord, int nMax);
#define EM_SETCOMPLETIONSOURCE (WM_USER + 42)

#define BM_GETCHECK (WM_USER + 0)  // to a check box: returns 1 when it is on, else 0
#define BM_SETCHECK (WM_USER + 1)  // to a check box: wParam 1 on, 0 off (no BN_CLICKED)

#define BN_CLICKED 0     // a button was pressed
#define EN_CHANGE 0x0300 // the text of an edit control changed
#define EN_ESCAPE 0x0800 // this layer's own (ES_NOTIFYKEYS): Escape was pressed in the edit
#define EN_RETURN 0x0801 // this layer's own (ES_NOTIFYKEYS): Enter or Down was pressed in the edit

// ---------------------------------------------------------------------------
// Message boxes: the Qt box that PlatformMain installs as the message-box hook.
// A box without an owner (and the wait box) stands centred over the window
// the user works in: the innermost running modal window, else the main
// window, which is active again when the box closes; where CanPlaceWindows
// is 0 the compositor is told the box is that window's, to place it over
// it. PlatformMain installs the pause hook too: a Pause of the store handles
// the events for its time (input, painting, timers; queued messages wait),
// so the windows stay painted and answering.
// ---------------------------------------------------------------------------
#define MSGBOX_TEXT_ID 0xFFFF   // item id of a running message box's text (GetDlgItemText)

// ---------------------------------------------------------------------------
// Resources: tables the program hands to PlatformMain (or RegisterResources).
// Names are matched case-insensitively, so a class that names its menu
// "VeskMailMenu" finds the resource "VESKMAILMENU".
// ---------------------------------------------------------------------------
typedef struct tagMENUITEMTEMPLATE {
  LPCSTR lpszText;  // item text, "&" before the mnemonic letter, a tab before its shortcut ("E&xit\tCtrl+Q"); NULL for a separator
  UINT wId;         // the command id that WM_COMMAND carries in wParam
} MENUITEMTEMPLATE;

typedef struct tagPOPUPTEMPLATE {
  LPCSTR lpszText;                  // title of the popup in the menu bar ("&File")
  const MENUITEMTEMPLATE *lpItems;  // its items, in order
  int cItems;                       // number of items
} POPUPTEMPLATE;

typedef struct tagMENUTEMPLATE {
  LPCSTR lpszName;                  // resource name
  const POPUPTEMPLATE *lpPopups;    // the popups of the menu bar, left to right
  int cPopups;                      // number of popups
} MENUTEMPLATE;

// The menu bar of the top-level window hWnd (the handle stands for the
// window's menu), or 0 when it has none.
HMENU GetMenu(HWND hWnd);

#define MF_BYCOMMAND 0x0000
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
// Puts a check mark before the item of command uIdItem (uCheck MF_CHECKED)
// or takes it away (MF_UNCHECKED); the item is a check item from then on.
// Returns the mark it had (MF_CHECKED or MF_UNCHECKED), or (DWORD)-1 when
// the menu has no such item.
DWORD CheckMenuItem(HMENU hMenu, UINT uIdItem, UINT uCheck);

// The same picture as an icon's XPM at another size, drawn for it, as the
// bytes of a PNG file.
typedef struct tagICONIMAGE {
  const unsigned char *lpPng;  // the file's bytes
  size_t cbPng;                // their count
} ICONIMAGE;

// An icon: its XPM, and the same picture at other sizes. Where an icon is
// shown at another size than the XPM's (a dense screen, a large taskbar),
// the picture nearest that size is drawn instead of the XPM scaled.
typedef struct tagICONTEMPLATE {
  LPCSTR lpszName;             // resource name
  const char *const *lpXpm;    // the picture in XPM form
  const ICONIMAGE *lpImages;   // the picture at other sizes, or NULL
  int cImages;                 // number of them
} ICONTEMPLATE;

// One control of a dialog. Classes: "static" (SS_LEFT, SS_CENTER, SS_RIGHT),
// "edit" (ES_MULTILINE with WS_VSCROLL for a text area), "button"
// (BS_PUSHBUTTON, BS_DEFPUSHBUTTON), "listbox". Edits, buttons and list boxes
// take the keyboard focus in template order (Tab); statics never do. A
// static whose text ends in ':' labels the item after it (see
// Accessibility).
typedef struct tagDLGITEMTEMPLATE {
  LPCSTR lpszClass;  // control class, matched case-insensitively
  DWORD style;       // the class's style bits (WS_CHILD and WS_VISIBLE are implied)
  int id;            // control id (-1 for a static nobody addresses)
  LPCSTR lpszText;   // initial text, or NULL
  int x;             // left, dialog units from the client area's left edge
  int y;             // top, dialog units
  int cx;            // width, dialog units
  int cy;            // height, dialog units
} DLGITEMTEMPLATE;

// A dialog. One horizontal dialog unit is a quarter of the dialog font's
// average character width (the average of the letters A-Z and a-z), one
// vertical unit an eighth of its height. The font "Helv" (or "MS Sans
// Serif") means the desktop's sans-serif font, in the desktop's size where
// that is larger than the template's.
typedef struct tagDLGTEMPLATE {
  LPCSTR lpszName;                 // resource name
  DWORD style;                     // WS_POPUP, WS_CAPTION, WS_SYSMENU (a close button), DS_MODALFRAME,
                                   // WS_THICKFRAME (the user may make it larger; see DialogBox)
  int x;                           // left, dialog units from the owner's client area
  int y;                           // top, dialog units
  int cx;                          // client width, dialog units
  int cy;                          // client height, dialog units
  LPCSTR lpszCaption;              // title bar text
  LPCSTR lpszFont;                 // font family
  int iPointSize;                  // font size in points
  const DLGITEMTEMPLATE *lpItems;  // the controls, in tab order
  int cItems;                      // number of controls
} DLGTEMPLATE;

typedef struct tagRESOURCES {
  const MENUTEMPLATE *lpMenus;     // menus
  int cMenus;                      // number of menus
  const ICONTEMPLATE *lpIcons;     // icons
  int cIcons;                      // number of icons
  const DLGTEMPLATE *lpDialogs;    // dialog templates
  int cDialogs;                    // number of dialog templates
} RESOURCES;

// Adds a set of resources, searched after those passed to PlatformMain (and
// after sets added earlier). The tables must outlive the program's windows.
void RegisterResources(const RESOURCES *lpRes);

// The icon resource lpszName of the program hInstance. NULL when there is no
// such icon, and for hInstance NULL.
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpszName);

// The stock cursor IDC_ARROW (hInstance NULL); NULL for any other.
#define IDC_ARROW MAKEINTRESOURCE(32512)
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszName);

// A stock brush; NULL for an unknown index.
#define WHITE_BRUSH 0
HGDIOBJ GetStockObject(int iObject);

// ---------------------------------------------------------------------------
// Program entry and instances
// ---------------------------------------------------------------------------

// Runs the program: creates the application, installs the Qt message box as
// the message-box hook and the desktop's beep as the beep hook, registers
// lpRes, and finds out whether the program already runs with the same profile
// (the file ProfilePath() names) on the same display. Then calls lpfnWinMain
// with a non-zero hPrevInstance if another instance runs (it then must create
// no window; GetPrevInstanceWindow reaches the other one), the command line's
// arguments joined by blanks, and SW_SHOWNORMAL. Returns WinMain's result.
// When it returns, every window left is destroyed and the hooks are restored.
// Before anything it looks for a display to show windows on: the Wayland
// display WAYLAND_DISPLAY names (a socket under XDG_RUNTIME_DIR, or an
// absolute path) and the X display DISPLAY names (":N" the local server's
// socket; a display on another host is taken as reachable), of them only the
// ones the platform named by -platform or QT_QPA_PLATFORM (a list, ';'
// between names) uses; a platform that needs neither (offscreen) passes.
// With no platform named Qt starts on whichever of the two it reaches. When
// none is reachable it says which it could not reach and why in one line
// on stderr and returns NO_DISPLAY_EXIT, creating nothing.
#define NO_DISPLAY_EXIT 1
int PlatformMain(int argc, char **argv, const RESOURCES *lpRes, WINMAINPROC lpfnWinMain);

// The main window of the other running instance (hPrevInstance from
// PlatformMain): a stand-in handle through which SendMessage and PostMessage
// (messages whose parameters are plain numbers, not pointers) and
// SetActiveWindow reach that window in its own process. NULL when
// hPrevInstance is not that instance, or when it has no main window or does
// not answer. Its main window is its first top-level window of a registered
// class.
HWND GetPrevInstanceWindow(HINSTANCE hPrevInstance);

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

// Registers a class. Returns a non-zero atom, or 0 when a class of that name
// exists already or the class is incomplete (no procedure or name).
ATOM RegisterClass(const WNDCLASS *lpWndClass);

// Removes a class; its windows must be destroyed first. Returns 1 or 0.
BOOL UnregisterClass(LPCSTR lpszClassName, HINSTANCE hInstance);

// Creates a window. A top-level window (no WS_CHILD) of a registered class
// gets the class's menu, icon and background (hMenu is not used); x, y,
// nWidth, nHeight are its position and outer size in pixels, or
// CW_USEDEFAULT. A child (WS_CHILD) lies in its parent's client area, hMenu is
// its control id; besides registered classes it may be one of the controls
// "listbox", "edit", "static", "button", "sizebar". WM_CREATE goes to the procedure of a
// registered class before this returns (-1 from it fails the creation). The
// window shows only after ShowWindow unless the style has WS_VISIBLE.
// Returns the handle, or NULL (unknown class, missing parent).
HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);

// Shows a top-level window as nCmdShow (SW_*) says; shows a child whatever
// nCmdShow. Returns non-zero if the window was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);

// Draws the window now if anything of it is due. Returns 1, 0 for a bad handle.
BOOL UpdateWindow(HWND hWnd);

// Moves and sizes: a child in its parent's client coordinates, a top-level
// window on the screen (its size with the menu bar, without the desktop's
// frame; where CanPlaceWindows is 0 only its size: x and y are not used).
// bRepaint: draw it anew. Returns 1 or 0. On a screen whose device
// pixel ratio is fractional (1.5) a child is drawn with its edges moved to
// the nearest whole device pixels outside the rectangle (inside, where that
// would leave its parent), so that its frame is drawn whole; GetWindowRect
// gives the rectangle as it was given.
BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);

// Sets the caption of a top-level window or dialog, or the text of a control.
BOOL SetWindowText(HWND hWnd, LPCSTR lpString);

// Copies the caption or text: at most nMaxCount - 1 bytes (whole characters
// only) and a zero. Returns the bytes copied.
int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount);
int GetWindowTextLength(HWND hWnd);  // bytes of the caption or text (UTF-8), without the zero

// The client area: left and top 0, right and bottom its width and height.
BOOL GetClientRect(HWND hWnd, RECT *lpRect);

// The window's outer rectangle in screen coordinates (a child: its own
// rectangle, not its parent's, as CreateWindow or MoveWindow last placed
// it). A top-level window's is as MoveWindow takes it, the corner of the
// desktop's frame and the size without the frame, so MoveWindow with it
// leaves the window where it is; where CanPlaceWindows is 0 its corner is
// not known and given as 0, 0. Returns 1, 0 for a bad handle.
BOOL GetWindowRect(HWND hWnd, RECT *lpRect);

// This layer's own: 1 when the program can know and set where its top-level
// windows stand on the screen (X11, the offscreen platform); 0 where the
// compositor alone places them and tells no client where (Wayland): there
// CreateWindow and MoveWindow set only a top-level window's size, and
// GetWindowRect's corner of one is 0, 0. A dialog or message box is still
// shown over its owner (the compositor is told whose it is).
BOOL CanPlaceWindows(void);

// What CanPlaceWindows answers from now on (tests: a platform that places
// the windows itself, played on the offscreen one): iAnswer 0 or 1, or -1
// for the platform's own answer again.
void SetCanPlaceWindows(int iAnswer);

// Turns a point in screen coordinates into hWnd's client coordinates.
// Returns 1, 0 for a bad handle.
BOOL ScreenToClient(HWND hWnd, POINT *lpPoint);

// This layer's own: the work area (the screen less the desktop's panels and
// docks) of the screen that holds the largest part of *lpRect, in screen
// coordinates as GetWindowRect and MoveWindow take them; of the primary
// screen when lpRect is NULL or lies on no screen. Returns 1, 0 when there is
// no screen (lpWorkArea is then left as it was).
BOOL GetScreenWorkArea(const RECT *lpRect, RECT *lpWorkArea);

// This layer's own: the size lpText takes when drawn in hWnd's font as one
// line, in pixels: MAKELONG(width, height of a line). 0 for a bad handle.
DWORD GetWindowTextExtent(HWND hWnd, LPCSTR lpText);

BOOL IsWindow(HWND hWnd);         // 1 while hWnd is a live window
BOOL IsIconic(HWND hWnd);         // 1 while the top-level window is minimised
BOOL IsWindowVisible(HWND hWnd);  // 1 while the window and its parents are shown
HWND GetParent(HWND hWnd);        // the parent of a child, the owner of a dialog, else NULL

// Makes a top-level window (or the other instance's, see
// GetPrevInstanceWindow) the active one and raises it. Returns the window
// that was active before, or NULL.
HWND SetActiveWindow(HWND hWnd);
HWND GetActiveWindow(void);       // the active top-level window of this program, or NULL

HWND SetFocus(HWND hWnd);  // gives the keyboard focus (NULL: to none); returns the window that had it, or NULL
HWND GetFocus(void);       // the window with the keyboard focus, or NULL

// Sends WM_DESTROY to the window, then destroys its children and the window;
// its timers stop and its queued messages are dropped. Returns 1, or 0 for a
// bad handle.
BOOL DestroyWindow(HWND hWnd);

// Default processing: WM_CLOSE destroys the window; WM_SETTEXT, WM_GETTEXT
// and WM_GETTEXTLENGTH handle the caption; everything else returns 0.
LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure (or the control's own handling) at once and
// returns its result; 0 for a bad handle.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Queues a message for the window; GetMessage (or a running modal dialog or
// message box) delivers it later. Returns 1, or 0 for a bad handle.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Makes GetMessage return WM_QUIT (wParam nExitCode) once no other message
// is queued; a running modal dialog or message box ends first.
void PostQuitMessage(int nExitCode);

// This layer's own: watches StopSignalFd() (InstallStopSignals first) from
// the event loop. When a stop signal comes, a pause of the store ends at
// once, every running modal dialog and message box ends (DialogBox returns
// 0, MessageBox the answer of Escape, WaitBox 0 as for Cancel) and none
// opens any more, and the program's main window gets WM_CLOSE once the
// program's own loop runs again (WM_QUIT with StopExitStatus() when there
// is no main window). Returns 1 when watched, 0 when there is no stop
// descriptor. PlatformMain ends the watch as it returns.
BOOL WatchStopSignals(void);

// Waits for the next queued message (for hWnd or its children, NULL: any;
// messages wMsgFilterMin..wMsgFilterMax, both 0: all) while the windows stay
// alive: input, painting and timers are handled during the wait. Returns 0
// when the message is WM_QUIT, else 1.
BOOL GetMessage(MSG *lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);

// As GetMessage without waiting: handles what is pending, then returns 1 with
// the next message (removed with PM_REMOVE) or 0 when none is queued.
BOOL PeekMessage(MSG *lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);

// Keyboard translation is done by the toolkit; returns 0.
BOOL TranslateMessage(const MSG *lpMsg);

// Hands the message to its window's procedure (WM_TIMER with a TIMERPROC to
// that procedure) and returns the result.
LRESULT DispatchMessage(const MSG *lpMsg);

// Number of live windows of this program (tests check that none is left).
int WindowCount(void);

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

// Starts (or restarts) timer nIDEvent of hWnd: every uElapse milliseconds a
// WM_TIMER is queued for the window, at most one waiting at a time. Returns
// nIDEvent, or 0 for a bad window or a zero period.
UINT SetTimer(HWND hWnd, UINT nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);

// Stops the timer and drops its queued tick. Returns 1 if it existed.
BOOL KillTimer(HWND hWnd, UINT nIDEvent);

// The period of a running timer in milliseconds, 0 if none (tests, diagnostics).
UINT GetTimerElapse(HWND hWnd, UINT nIDEvent);

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

// Runs the dialog template lpTemplateName modally over hWndOwner (or none):
// the owner takes no input meanwhile, but every window of the program still
// gets its queued messages (timer ticks), activation and painting. The
// procedure gets WM_INITDIALOG (lParam 0) before the dialog shows,
// then WM_COMMAND with the control id for pressed buttons (BN_CLICKED), for
// Enter (the focused button, else the default button, else IDOK) and for
// Escape or the close box (IDCANCEL). Returns the value given to EndDialog,
// or -1 when the template is missing. When it returns the owner is active.
// A template with WS_THICKFRAME makes a dialog the user can resize, never
// below the template's size; its procedure then gets WM_SIZE (SIZE_RESTORED
// or SIZE_MAXIMIZED, lParam MAKELONG(client width, client height) in
// pixels) after each change of size (none as it first shows at the
// template's size), and the controls stay where they are unless it moves
// them (MoveWindow in client pixels, GetWindowRect and ScreenToClient to
// find where they stand).
int DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndOwner, DLGPROC lpDialogFunc);

// Ends the dialog once its procedure returns: DialogBox returns nResult.
BOOL EndDialog(HWND hDlg, int nResult);

// The control with id nIDDlgItem of the dialog (or message box), or NULL.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);

// Sets a control's text. In a multi-line edit CR LF (or a lone CR or LF)
// starts a new line. The caret of an edit then stands at the start of a
// multi-line edit's text and at the end of a one-line edit's.
BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString);

// Copies a control's text into lpString: at most nMaxCount - 1 bytes (whole
// characters only) and a terminating zero; a multi-line edit gives its lines
// joined by CR LF. Returns the bytes copied (0 also for a missing control).
UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount);

// SendMessage to the dialog's control nIDDlgItem; 0 if it is missing.
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT message, WPARAM wParam, LPARAM lParam);

// The file chooser. lpstrFile (nMaxFile bytes) holds the name proposed
// (without a directory: the chooser starts in the home directory) and, on
// success, the path chosen, absolute. The chooser is the desktop's, modal
// over hwndOwner, for saving: it asks before a file that exists is chosen
// (OFN_OVERWRITEPROMPT). Returns 1 when a path was chosen and fits, 0 when
// the user cancelled or it does not fit (lpstrFile then stays as it was). A
// directory in the proposed name is dropped.
#define OFN_OVERWRITEPROMPT 0x00000002
typedef struct tagOPENFILENAME {
  HWND hwndOwner;      // the window the chooser is modal over, or NULL
  LPSTR lpstrFile;     // in: the name proposed; out: the path chosen
  DWORD nMaxFile;      // bytes of lpstrFile
  LPCSTR lpstrTitle;   // the chooser's caption, or NULL for the desktop's
  DWORD Flags;         // OFN_*
} OPENFILENAME;
BOOL GetSaveFileName(OPENFILENAME *lpofn);

// What GetSaveFileName shows instead of the chooser when set (tests): it gets
// the same structure and returns what GetSaveFileName returns. Returns the
// hook it replaces; NULL restores the desktop's chooser.
typedef BOOL (*SAVEFILEPROC)(OPENFILENAME *lpofn);
SAVEFILEPROC SetSaveFileHook(SAVEFILEPROC lpfnHook);

// ---------------------------------------------------------------------------
// Printing: this layer's own calls, a plain text as one document
// ---------------------------------------------------------------------------
#define PRINT_DONE 1        // the document went to the printer or file chosen
#define PRINT_CANCELLED 0   // the user closed the print dialog without printing
#define PRINT_FAILED (-1)   // the printer or file did not take the document

// Shows the desktop's print dialog, modal over hWndOwner (NULL: none), and
// prints lpText (UTF-8, CR LF or LF line ends) where the user chose, a PDF
// file too, as one document named lpTitle: plain text in the desktop's
// fixed-width font at 10 points, long lines wrapped at the page's width
// (at a word boundary where there is one), as many pages as it takes, of
// them the range chosen. Returns PRINT_*.
int PrintText(HWND hWndOwner, LPCSTR lpTitle, LPCSTR lpText);

// Prints as PrintText does, laid out alike, without a dialog: into the PDF
// file lpPath (replaced), on the default page size. Returns PRINT_DONE, or
// PRINT_FAILED when the file could not be written.
int PrintTextToPdf(LPCSTR lpPath, LPCSTR lpTitle, LPCSTR lpText);

// What PrintText does instead of the dialog when set (tests): it gets the
// same arguments and returns what PrintText returns. Returns the hook it
// replaces; NULL restores the dialog.
typedef int (*PRINTPROC)(HWND hWndOwner, LPCSTR lpTitle, LPCSTR lpText);
PRINTPROC SetPrintHook(PRINTPROC lpfnHook);

// ---------------------------------------------------------------------------
// Letters of any script: this layer's own call, on Unicode's tables
// ---------------------------------------------------------------------------

// The character lpText starts with, read as UTF-8 (lpText not at its
// terminating zero). Returns its length in bytes, 1 to 4, or 0 when the
// bytes there start no whole character (a stray or cut continuation byte,
// an overlong form, a surrogate): one byte is then to be passed over.
// *lpbLetterOrDigit gets 1 for a letter or digit of any script or a mark
// written over one (Unicode's classes L, N and M), else 0.
int ReadCharacter(LPCSTR lpText, BOOL *lpbLetterOrDigit);

// ---------------------------------------------------------------------------
// Accessibility: what assistive technology (a screen reader, over AT-SPI on
// the desktop's accessibility bus) is told of the controls, this layer's own
// calls. A control is read by its name (a button's and a check box's is
// their text without the '&' marks), then its description.
//
// A dialog template labels its fields itself: a "static" item whose text
// ends in ':' ('&' marks aside) labels the next item of the template, as
// SetControlLabel does. Its '&' letter, if it has one, then moves the focus
// to that item (Alt and the letter), as on a button.
// ---------------------------------------------------------------------------

// The name read for hWnd in place of the one it has (a label's, its text).
// lpName NULL or "": its own again. Returns 1, 0 for a bad handle.
BOOL SetAccessibleName(HWND hWnd, LPCSTR lpName);

// The description read after hWnd's name (NULL or "": none). Returns 1, 0
// for a bad handle.
BOOL SetAccessibleDescription(HWND hWnd, LPCSTR lpDescription);

// The static hLabel labels the control hControl: hControl is named by the
// label's text as it is now, without its '&' marks, its trailing ':' and
// blanks ("Send To:" names it "Send To"), and each is told the other (the
// relations labelled-by and label-for). A static labelled so (a value
// beside its label) keeps its own text to be read after that name. Returns
// 1, 0 for a bad handle or an hLabel that is not a static.
BOOL SetControlLabel(HWND hLabel, HWND hControl);

// The static hStatus is the status line of hDescribed (a list): it is read
// as a status bar, and from now on each new text it is given is told as a
// change of its name, and becomes hDescribed's description (told as a
// change of that), so that a screen reader hears what the status line
// says of the list. Returns 1, 0 for a bad handle or an hStatus that is not
// a static.
BOOL SetStatusLine(HWND hStatus, HWND hDescribed);

// The child created right after hWnd in the same parent (GW_HWNDNEXT) or
// right before it (GW_HWNDPREV); a dialog's controls follow their
// template's order. NULL when there is none, or for a bad handle.
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
HWND GetWindow(HWND hWnd, UINT uCmd);

// ---------------------------------------------------------------------------
// Attention: the window manager's mark and the desktop's notifications
// ---------------------------------------------------------------------------

// Asks the window manager to mark the top-level window hWnd as wanting
// attention (a flashing taskbar entry), until the user turns to it; nothing
// when it is the active window. Returns 1, 0 for a bad handle.
BOOL FlashWindow(HWND hWnd, BOOL bInvert);

// Shows lpSummary and lpBody (may be "") as a notification of the desktop
// (the freedesktop notification service on the session bus), under the
// program's name. Control characters reach the service as blanks; the body,
// which the service reads as markup, carries &, <, >, " and ' as entities. Does not wait for the service: returns 1 when the request
// was sent, 0 when there is no session bus or no service to send it to
// (nothing is shown then, and nothing else fails).
BOOL NotifyDesktop(LPCSTR lpSummary, LPCSTR lpBody);

// The innermost modal dialog or message box that is running, or NULL. A
// message box answers GetWindowText (its caption), GetDlgItemText with
// MSGBOX_TEXT_ID (its text) and WM_COMMAND with IDOK, IDCANCEL, IDYES or IDNO
// (presses that button). For tests and tools that act on what is open.
HWND GetModalWindow(void);

#endif  // VESK_PLATFORM_WINDOW_H
