// The dialog templates: setup, send, read with forward and save as, the four
// pages that only show text, and the views of the trash and the sent mail.
// Positions and sizes in dialog units.
#include "res/dialogs.h"

#include "res/resources.h"

namespace {

// Static tables describe each dialog in two layers: an array of controls (class, style, id, text,
// position, size), and an entry in VeskMailDialogs that adds the name, frame style, box, caption
// and font and points at that array with its length. VeskMailResources takes the finished table
// and its count and hands them to PlatformMain. Nothing here reacts to input; the ids from
// res/dialogs.h are the only tie to the dialog procedures, so an id or its control changes
// together with the procedure that addresses it.
#define DIALOG_FONT "Helv"
// Dialog units are by convention measured from the dialog's font, so another face or size rescales
// the boxes and can make the hand-fitted texts below too wide.
#define DIALOG_POINTS 8

// It has no WS_SYSMENU, so each template that uses it needs a button with IDOK or IDCANCEL as the
// way out.
const DWORD POPUP_STYLE = WS_POPUP | WS_CAPTION;                               // a popup with a caption bar
// For the two dialogs with a large text field, SENDMAIL and READMAIL.
const DWORD RESIZABLE_STYLE = POPUP_STYLE | WS_THICKFRAME;                    // ...that the user may enlarge
const DWORD MODAL_STYLE = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;  // modal frame and system menu
// Without ES_AUTOHSCROLL, typing would stop at the field's visible width, which is just 50 units
// for the user name.
const DWORD EDIT_LINE = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;     // one line, scrolls sideways
// ES_AUTOHSCROLL is left out so that long lines wrap at the field's width. ES_READONLY is absent
// too, so the text in READMAIL can be typed into, which is why that dialog says changes are not
// kept.
const DWORD EDIT_TEXT = ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
const DWORD BUTTON = BS_PUSHBUTTON | WS_TABSTOP;
// The button that Enter presses; a table holds at most one.
const DWORD DEFAULT_BUTTON = BS_DEFPUSHBUTTON | WS_TABSTOP;
// The auto style flips the mark on a click by itself, so a procedure only has to read the state.
const DWORD CHECK_BOX = BS_AUTOCHECKBOX | WS_TABSTOP;

// Takes a true array whose definition is in view; given a pointer it would compile and yield a
// wrong count.
#define COUNT(a) (int)(sizeof a / sizeof a[0])

// The order of the entries is also the tab order, and a label stands just before its field. The
// limit of 8 characters is label text only; the template sets none on the field.
const DLGITEMTEMPLATE SetupItems[] = {
    {"static", SS_LEFT, IDC_STATIC, "User Name [8 characters max, no spaces]", 5, 5, 180, 8},
    {"edit", EDIT_LINE, IDC_SETUP_USER, NULL, 5, 15, 50, 12},
    {"static", SS_LEFT, IDC_STATIC, "Network Mail Directory [drive:\\path]", 5, 29, 180, 8},
    {"edit", EDIT_LINE, IDC_SETUP_DIR, NULL, 5, 39, 180, 12},
    {"button", DEFAULT_BUTTON, IDOK, "&OK", 30, 56, 50, 14},
    {"button", BUTTON, IDCANCEL, "&Cancel", 110, 56, 50, 14},
};

// No button has the default style, so the template names none for Enter while a message is being
// typed. Labels are right-aligned up to x 55, fields run from 61 to 238, and the buttons start at
// 245.
const DLGITEMTEMPLATE SendItems[] = {
    {"static", SS_RIGHT, IDC_STATIC, "Send To:", 5, 5, 50, 8},
    {"edit", EDIT_LINE, IDC_SEND_TO, NULL, 61, 3, 177, 12},
    {"static", SS_RIGHT, IDC_STATIC, "Title:", 5, 19, 50, 8},
    {"edit", EDIT_LINE, IDC_SEND_TITLE, NULL, 61, 17, 177, 12},
    {"static", SS_RIGHT, IDC_STATIC, "Time Posted:", 5, 34, 50, 8},
    {"static", SS_LEFT | SS_NOPREFIX, IDC_SEND_TIME, NULL, 61, 34, 159, 8},
    {"edit", EDIT_TEXT, IDC_SEND_TEXT, NULL, 5, 46, 290, 116},
    {"button", BUTTON, IDC_SEND_SEND, "&Send", 245, 3, 50, 14},
    {"button", BUTTON, IDCANCEL, "&Cancel", 245, 21, 50, 14},
};

// The title has a line of its own, a field that scrolls sideways, since a
// window manager shortens the caption that also holds it; what follows it
// stands TITLE_ROW units lower than it would without.
#define TITLE_ROW 12
// Read-only rather than a static, so the title can still be focused, scrolled and copied.
const DWORD TITLE_FIELD = ES_LEFT | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP;

// SS_NOPREFIX on the sender and time keeps an ampersand in the data from turning into an
// underline. The column is tight: the last button ends at 83 + 14 = 97 and the text starts at 90 +
// 12 = 102, so a seventh button at 99 would overlap it. The text ends at 102 + 116 = 218, in a
// dialog 211 + 12 = 223 high.
const DLGITEMTEMPLATE ReadItems[] = {
    {"static", SS_RIGHT, IDC_STATIC, "From:", 5, 5, 60, 8},
    {"static", SS_LEFT | SS_NOPREFIX, IDC_READ_FROM, NULL, 70, 5, 131, 8},
    {"static", SS_RIGHT, IDC_STATIC, "Time Posted:", 5, 15, 60, 8},
    {"static", SS_LEFT | SS_NOPREFIX, IDC_READ_TIME, NULL, 70, 15, 146, 7},
    {"static", SS_RIGHT, IDC_STATIC, "Title:", 5, 27, 60, 8},
    {"edit", TITLE_FIELD, IDC_READ_TITLE, NULL, 70, 25, 170, 12},
    // Six buttons 16 units apart end above the text (at 90 + TITLE_ROW).
    {"button", BUTTON, IDC_READ_DELETE, "&Delete", 245, 3, 50, 14},
    {"button", BUTTON, IDC_READ_REPLY, "&Reply", 245, 19, 50, 14},
    {"button", BUTTON, IDC_READ_FORWARD, "&Forward", 245, 35, 50, 14},
    {"button", BUTTON, IDC_READ_SAVE, "&Save", 245, 51, 50, 14},
    {"button", BUTTON, IDC_READ_PRINT, "&Print...", 245, 67, 50, 14},
    {"button", BUTTON, IDCANCEL, "&Close", 245, 83, 50, 14},
    {"static", SS_LEFT, IDC_STATIC, "This message is now marked as read in your mailbox.", 5, 30 + TITLE_ROW, 234, 8},
    {"static", SS_LEFT, IDC_STATIC, "Delete moves it to your trash, where it can be restored.", 5, 40 + TITLE_ROW, 234, 8},
    {"static", SS_LEFT, IDC_STATIC, "Reply writes to its sender, with the message quoted.", 5, 50 + TITLE_ROW, 234, 8},
    {"static", SS_LEFT, IDC_STATIC, "Forward sends an unchanged copy to the users you name.", 5, 60 + TITLE_ROW, 234, 8},
    {"static", SS_LEFT, IDC_STATIC, "Save writes its text to a file of your choice.", 5, 70 + TITLE_ROW, 234, 8},
    {"static", SS_LEFT, IDC_STATIC, "Changes made to the text below are not kept.", 5, 80 + TITLE_ROW, 234, 8},
    {"edit", EDIT_TEXT, IDC_READ_TEXT, NULL, 5, 90 + TITLE_ROW, 290, 116},
};

// "FORWARD": the edit takes the recipients. "SAVEAS" has the same controls,
// a Browse button and the check box for the lines that name the message.
const DLGITEMTEMPLATE OneLineItems[] = {
    {"edit", EDIT_LINE, IDC_ONE_LINE_FIELD, NULL, 5, 5, 180, 12},
    {"button", DEFAULT_BUTTON, IDOK, "&OK", 30, 22, 50, 14},
    {"button", BUTTON, IDCANCEL, "&Cancel", 110, 22, 50, 14},
};

// The check box row pushes OK and Cancel from y 22 in OneLineItems to 35, and the dialog grows by
// the same 13 units, from 41 to 54.
const DLGITEMTEMPLATE SaveAsItems[] = {
    {"edit", EDIT_LINE, IDC_SAVEAS_PATH, NULL, 5, 5, 180, 12},
    {"button", BUTTON, IDC_SAVEAS_BROWSE, "&Browse...", 190, 4, 50, 14},
    {"button", CHECK_BOX, IDC_SAVEAS_HEADERS, "&With From, Time Posted and Title lines", 5, 21, 235, 10},
    {"button", DEFAULT_BUTTON, IDOK, "&OK", 30, 35, 50, 14},
    {"button", BUTTON, IDCANCEL, "&Cancel", 110, 35, 50, 14},
};

// "OWNFILE": a file of the user's own (the trash, the sent mail), listed as
// the mailbox is; Restore and Empty Trash are hidden for the sent mail.
const DLGITEMTEMPLATE OwnFileItems[] = {
    {"listbox", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_USETABSTOPS, IDC_OWNFILE_LIST, NULL, 5, 5, 235,
     150},
    {"button", DEFAULT_BUTTON, IDC_OWNFILE_OPEN, "&Open", 245, 5, 50, 14},
    {"button", BUTTON, IDC_OWNFILE_RESTORE, "&Restore", 245, 22, 50, 14},
    {"button", BUTTON, IDC_OWNFILE_EMPTY, "&Empty Trash", 245, 39, 50, 14},
    {"button", BUTTON, IDCANCEL, "&Close", 245, 141, 50, 14},
};

// The lines span the dialog's whole width of 144, so SS_CENTER centres them in the box; the
// button's middle is 47 + 25 = 72, half of it. INFO2 sends users here for the version, so that
// line has to stay.
const DLGITEMTEMPLATE AboutItems[] = {
    {"static", SS_CENTER, IDC_STATIC, "Vesk Network Mail", 0, 5, 144, 8},
    {"static", SS_CENTER, IDC_STATIC, "Mail for a shared network drive", 0, 15, 144, 8},
    {"static", SS_CENTER, IDC_STATIC, "Written by the Vesk Mail team", 0, 25, 144, 8},
    {"static", SS_CENTER, IDC_STATIC, "Version 1.00", 0, 35, 144, 8},
    {"button", DEFAULT_BUTTON, IDOK, "&OK", 47, 48, 50, 14},
};

// The text pages: left-aligned lines 230 units wide at x 5, ten units apart.
#define PAGE_LINE(y, text) {"static", SS_LEFT | SS_NOPREFIX, IDC_STATIC, text, 5, y, 230, 8}

// Lines are broken by hand, since each control is only one line high and a longer text would not
// fit. Two leading spaces open a paragraph. One more line means moving the button and raising the
// dialog's height by ten: the last line ends at 123, the button spans 128 to 142, and the height
// is 147.
const DLGITEMTEMPLATE DisclaimerItems[] = {
    PAGE_LINE(5, "  Vesk Mail is provided as it is, without a warranty of"),
    PAGE_LINE(15, "any kind, express or implied, including the warranties"),
    PAGE_LINE(25, "of merchantability and of fitness for a purpose."),
    PAGE_LINE(35, "  Its authors are not liable for any damage that comes"),
    PAGE_LINE(45, "from using the program or from being unable to use it,"),
    PAGE_LINE(55, "be it lost or damaged mail, lost data or lost time."),
    PAGE_LINE(65, "  Mail is kept in plain files in the shared directory:"),
    PAGE_LINE(75, "whoever can reach that directory can read and change"),
    PAGE_LINE(85, "it. Do not send anything by it that must stay private."),
    PAGE_LINE(95, "  You use this program at your own risk. If you do not"),
    PAGE_LINE(105, "accept these terms, do not use it, and remove its files"),
    PAGE_LINE(115, "from your stations."),
    {"button", DEFAULT_BUTTON, IDOK, "&OK", 95, 128, 50, 14},
};

// The button says Next Page but carries IDOK like the others; nothing in the template links to
// INFO2, so showing it is up to the code that runs this dialog.
const DLGITEMTEMPLATE Info1Items[] = {
    PAGE_LINE(5, "  You must run the SetUp menu item before this program"),
    PAGE_LINE(15, "works. This program needs a directory on the network file"),
    PAGE_LINE(25, "server that all stations using mail have read/write access"),
    PAGE_LINE(35, "to. This directory needs to appear as if on a logical drive"),
    PAGE_LINE(45, "to each local station. Also choose unique user names 8"),
    PAGE_LINE(55, "characters or less using alpha characters only."),
    PAGE_LINE(65, "  SetUp must be runned on each station. File locking"),
    PAGE_LINE(75, "is performed by the creation of [username].lck files. Mail"),
    PAGE_LINE(85, "is sent to [username].vp files on the file server. If there's"),
    PAGE_LINE(95, "a problem and files *.lck files are left you can delete them"),
    PAGE_LINE(105, "or the *.vp files to clear the problem. Be careful when you"),
    PAGE_LINE(115, "do this since the mail will be lost."),
    PAGE_LINE(125, "  Double click on mail to read it. N=New, R=Read"),
    {"button", DEFAULT_BUTTON, IDOK, "&Next Page", 95, 138, 50, 14},
};

// The button and the dialog's box match those of INFO1, so the button stays in place from one page
// to the next. The closing line is written out because PAGE_LINE always aligns left.
const DLGITEMTEMPLATE Info2Items[] = {
    PAGE_LINE(5, "  Vesk Mail may be copied and given away freely, as long"),
    PAGE_LINE(15, "as the program and its files are passed on unchanged and"),
    PAGE_LINE(25, "nothing is charged for it beyond the cost of the copy."),
    PAGE_LINE(35, "It may run on as many stations as your network holds."),
    PAGE_LINE(45, "  Questions and problems are best taken to whoever looks"),
    PAGE_LINE(55, "after your network: they set up the shared directory,"),
    PAGE_LINE(65, "give every station read/write access to it, and can clear"),
    PAGE_LINE(75, "lock files that a station left behind."),
    PAGE_LINE(85, "  Ideas and reports about the program itself are welcome"),
    PAGE_LINE(95, "with the Vesk Mail team; the About item of the File menu"),
    PAGE_LINE(105, "tells which version you run."),
    {"static", SS_CENTER | SS_NOPREFIX, IDC_STATIC, "Thank you for using Vesk Mail.", 5, 125, 230, 8},
    {"button", DEFAULT_BUTTON, IDOK, "&OK", 95, 138, 50, 14},
};

}  // namespace

// The items and the COUNT in an entry must name the same array, or controls are dropped or read
// past its end. A const at this scope is private to its file by default; the extern declaration in
// res/resources.h is what lets res/resources.cpp link to it.
const DLGTEMPLATE VeskMailDialogs[] = {
    {"ABOUTBOX", MODAL_STYLE, 22, 17, 144, 67, "About Vesk Mail", DIALOG_FONT, DIALOG_POINTS, AboutItems,
     COUNT(AboutItems)},
    {"DISCLAIMER", POPUP_STYLE, 8, 20, 240, 147, "Disclaimer", DIALOG_FONT, DIALOG_POINTS, DisclaimerItems,
     COUNT(DisclaimerItems)},
    {"INFO1", POPUP_STYLE, 8, 20, 240, 157, "Information", DIALOG_FONT, DIALOG_POINTS, Info1Items, COUNT(Info1Items)},
    {"INFO2", POPUP_STYLE, 8, 20, 240, 157, "Information", DIALOG_FONT, DIALOG_POINTS, Info2Items, COUNT(Info2Items)},
    {"SETUP", POPUP_STYLE, 8, 20, 190, 75, "Vesk Mail Setup", DIALOG_FONT, DIALOG_POINTS, SetupItems,
     COUNT(SetupItems)},
    {"SENDMAIL", RESIZABLE_STYLE, 8, 20, 300, 165, "Send Mail: Separate recipient(s) by spaces", DIALOG_FONT,
     DIALOG_POINTS, SendItems, COUNT(SendItems)},
    {"READMAIL", RESIZABLE_STYLE, 8, 20, 300, 211 + TITLE_ROW, "Read Mail", DIALOG_FONT, DIALOG_POINTS, ReadItems, COUNT(ReadItems)},
    {"FORWARD", POPUP_STYLE, 8, 20, 190, 41, "Forward To:", DIALOG_FONT, DIALOG_POINTS, OneLineItems,
     COUNT(OneLineItems)},
    {"OWNFILE", POPUP_STYLE, 8, 20, 300, 160, "Trash", DIALOG_FONT, DIALOG_POINTS, OwnFileItems, COUNT(OwnFileItems)},
    {"SAVEAS", POPUP_STYLE, 8, 20, 245, 54, "Save As Text File:", DIALOG_FONT, DIALOG_POINTS, SaveAsItems,
     COUNT(SaveAsItems)},
};
// Counted here because the header declares the array without a size, so other files cannot use
// sizeof on it. As a compile-time constant it is set before VeskMailResources copies it at
// startup; a value computed at run time might still be 0 then.
const int VeskMailDialogCount = COUNT(VeskMailDialogs);
