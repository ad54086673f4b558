// The platform layer: the small set of system services the mail store and the
// window program are written against (files, profile, memory, text, time,
// message boxes, windows, dialogs). Callers see only this header; POSIX and Qt
// stay behind it.
#ifndef VESK_PLATFORM_H
#define VESK_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>  // getcwd

// ---------------------------------------------------------------------------
// Basic types. Sizes follow the file format and the 16/32-bit conventions of
// the program: SHORT and WORD are 16 bits, LONG and DWORD 32 bits.
// ---------------------------------------------------------------------------
typedef int BOOL;
typedef int16_t SHORT;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef int HFILE;           // a file handle of this layer; HFILE_ERROR when an open fails
typedef uintptr_t HGLOBAL;   // a global memory handle; 0 is no block
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define HFILE_ERROR ((HFILE)-1)

#define LOWORD(l) ((WORD)((uintptr_t)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((DWORD)(WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))

// ---------------------------------------------------------------------------
// Files
//
// Paths may be written with "\" as separator; the layer maps every "\" to "/"
// before it opens, so "/srv/mail\alice.vp" opens /srv/mail/alice.vp. A path
// that starts with a drive letter ("F:...") names a drive this machine cannot
// reach and fails to open. Paths of OFS_MAXPATHNAME bytes or more fail too.
//
// Every handle reads and writes through a buffer of FILE_BUFFER_SIZE bytes of
// its own, so many small reads and writes cost few system calls. Callers see
// the plain semantics of a file position: a write lands at the current
// position (also after reads: a field can be rewritten in place), reads see
// what was written before them, and the buffered bytes reach the file at the
// latest in FileCommit or _lclose. The first write error on a handle is kept
// (sticky) and reported again by FileCommit and _lclose, so a caller that checks
// only the final close still learns that some write failed.
// ---------------------------------------------------------------------------
#define OFS_MAXPATHNAME 128       // the longest path, with its terminating zero
#define FILE_BUFFER_SIZE 65536    // read/write buffer of each handle; one round trip on a network share

// Open modes; they combine by addition as listed.
#define OF_READ 0x0000            // open an existing file for reading
#define OF_WRITE 0x0001           // open an existing file for writing
#define OF_READWRITE 0x0002       // open an existing file for reading and writing
#define OF_SHARE_EXCLUSIVE 0x0010 // accepted for compatibility; POSIX has no share modes
#define OF_DELETE 0x0200          // delete the file; returns 0 on success, no handle stays open
#define OF_CREATE 0x1000          // create, or truncate an existing file (write access)
#define OF_EXIST 0x4000           // existence test; returns 0 if the file exists, no handle stays open
#define OF_CREATE_EXCL 0x10000    // create only if absent, in one atomic step (O_CREAT|O_EXCL, also on NFS/SMB)
// A name in a directory that other users can write, who may have planted
// anything there. The open never follows a symbolic link at the name itself
// (FILE_ERR_SYMLINK; links in the directory part are followed), never blocks
// (a FIFO opens at once and is refused), and takes only a regular file with
// one name (FILE_ERR_NOT_REGULAR, FILE_ERR_LINKED): all checked on the open
// descriptor, so nothing is read or written before the checks. A file it
// creates is readable and writable by its group whatever the umask (0660).
// With OF_EXIST the test is for anything at the name; with OF_DELETE the
// name is removed, never what it links to.
#define OF_MAILFILE 0x20000
// A path of the user's own (a file to save to, a text to send), which may be
// as long as the system allows, not only OFS_MAXPATHNAME - 1 bytes.
#define OF_LONGPATH 0x40000
// The size as the file server has it now, for a caller that must see every
// byte another station wrote (an append must land at the true end; a copy
// that replaces the file must miss nothing). A network client may keep a
// size from before another station's append: the open first sets the file's
// times to now, as a write would (a caching client such as sshfs then drops
// its copy of the attributes), and asks the server for the size. Changes the
// file's modification time; a file just created needs none of it.
#define OF_FRESHSIZE 0x80000

// Result details of OpenFile.
typedef struct tagOFSTRUCT {
  int nErrCode;                          // errno of the failed open, 0 on success
  char szPathName[OFS_MAXPATHNAME];      // the path as opened, with "/" separators
} OFSTRUCT;

// Opens lpFileName in mode wStyle. Returns a handle (>= 0) that the caller
// closes with _lclose, 0 for a successful OF_EXIST or OF_DELETE (no handle
// open), or HFILE_ERROR with lpOf->nErrCode set (EEXIST for OF_CREATE_EXCL on
// an existing file, ENAMETOOLONG for a path that does not fit, ENOENT for an
// unreachable drive). lpOf may be NULL.
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT *lpOf, UINT wStyle);

// Reads up to cb bytes at the current position. Returns the count read (fewer
// at the end of the file, 0 at its end) or (UINT)HFILE_ERROR on an error.
UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT cb);

// Writes cb bytes at the current position, which then moves past them.
// Returns cb, or (UINT)HFILE_ERROR when this or an earlier write on the
// handle failed. Bytes may stay in the handle's buffer until FileCommit/_lclose.
UINT _lwrite(HFILE hFile, const void *lpBuffer, UINT cb);

// Moves the position: iOrigin 0 from the start, 1 from the current position,
// 2 from the end (offset 0 with origin 2: the next write appends). Returns the
// new position or -1.
LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin);

// Moves the position forward by lCount bytes without reading them, but not
// past the end of the file. Returns the bytes passed over (fewer at the end),
// or -1.
LONG FileSkip(HFILE hFile, LONG lCount);

// Writes out the handle's buffer and makes the file's data durable (fsync).
// Returns 0 on success, -1 if any write on the handle failed or the flush did.
int FileCommit(HFILE hFile);

// Cuts (or extends) the file to lSize bytes; the position is left at lSize.
// Returns 0 or -1.
int FileTruncate(HFILE hFile, LONG lSize);

// Writes out the buffer and releases the handle. Returns 0 on success, -1 if
// any write on the handle failed (the handle is released all the same).
int _lclose(HFILE hFile);

// Replaces lpTo with lpFrom in one atomic rename. Returns 0 or -1 (errno kept).
int FileRename(LPCSTR lpFrom, LPCSTR lpTo);

// The errno of the last failed file operation of this layer (0 if none), and
// its text ("No space left on device"). Besides errno values the layer gives
// these, above every errno:
#define FILE_ERR_SYMLINK 1001      // "Is a symbolic link": OF_MAILFILE found a link at the name
#define FILE_ERR_NOT_REGULAR 1002  // "Not a regular file": a FIFO, directory, device or socket
#define FILE_ERR_LINKED 1003       // "Has more than one hard link": the file has other names
#define FILE_ERR_TOO_LARGE 1004    // "the file is larger than 64 KiB": a profile too large to be one
int FileLastError(void);
void SetFileLastError(int iErr);  // for a caller that must keep a reason across further calls
const char *FileErrorText(int iErr);

// What the file system says of an open file.
typedef struct tagFILEINFO {
  long long llSize;      // bytes
  unsigned uMode;        // permission bits (st_mode & 07777)
  unsigned uUid;         // owner
  unsigned uGid;         // group
  unsigned uLinks;       // number of names
  long long llMtimeNs;   // modification time, ns since 1970 by the file server's clock
  unsigned long long ullDev, ullIno;  // identity: the same pair is the same file
} FILEINFO;

// Fills *lpInfo for the open hFile. Returns 0, or -1 (FileLastError set).
int FileInfoOf(HFILE hFile, FILEINFO *lpInfo);

// Gives hFile the permission bits of lpFrom and, where this user may (a
// member of that group), its group. Returns 0 when the bits were set (a group
// that could not be given is no error), -1 otherwise.
int FileTakeAccessOf(HFILE hFile, const FILEINFO *lpFrom);

// Gives the file lpFrom the further name lpTo, which must not exist (a hard
// link). Returns 0, or -1 (errno kept: EEXIST when lpTo exists; EPERM or
// ENOSYS where the file system has no hard links).
int FileLinkPath(LPCSTR lpFrom, LPCSTR lpTo);

// Removes whatever stands at lpPath: a file, a link (not what it links to),
// a FIFO, or an empty directory. Returns 0, or -1 (errno kept; ENOENT when
// nothing was there).
int FileRemovePath(LPCSTR lpPath);

// The system-call seam. Every file operation of the layer goes through this
// table, so tests can inject a short write, an I/O error or a full disk.
// Calls follow their POSIX contracts (return -1 and set errno on failure).
typedef struct tagFILESYSCALLS {
  int (*open)(const char *path, int flags, int mode);            // open(2)
  int (*close)(int fd);                                           // close(2)
  ssize_t (*pread)(int fd, void *buf, size_t n, off_t off);       // pread(2)
  ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t off); // pwrite(2)
  int (*fsync)(int fd);                                           // fsync(2)
  int (*ftruncate)(int fd, off_t size);                           // ftruncate(2)
  off_t (*filesize)(int fd);                                      // size of the open file, -1 on error
  int (*unlink)(const char *path);                                // unlink(2)
  int (*rename)(const char *from, const char *to);                // rename(2)
  int (*access)(const char *path);                                // 0 if the path exists (lstat)
  int (*touch)(int fd);                                           // futimens(fd, NULL): the times set to now
  int (*writeback)(int fd, off_t off, off_t n);                   // start writing [off, off+n) to disk, no wait
  int (*fstat)(int fd, struct stat *st);                           // fstat(2)
  int (*fchmod)(int fd, mode_t mode);                              // fchmod(2)
  int (*fchown)(int fd, uid_t uid, gid_t gid);                     // fchown(2)
  int (*rmdir)(const char *path);                                  // rmdir(2)
  int (*link)(const char *from, const char *to);                   // link(2)
} FILESYSCALLS;

// The table in use; tests replace members and restore them with
// FileResetSyscalls().
extern FILESYSCALLS FileSyscalls;
void FileResetSyscalls(void);

// Number of handles open now (for tests that check nothing stays open).
int FileOpenCount(void);

// ---------------------------------------------------------------------------
// Profile: an INI file, $VESKMAIL_PROFILE if set, else
// $XDG_CONFIG_HOME/veskmail/win.ini (XDG default ~/.config). Section and key
// names match case-insensitively and may contain blanks.
// ---------------------------------------------------------------------------

// Copies the value of lpKey in lpSection, or lpDefault when absent (also when
// the profile cannot be read), into lpReturned: at most nSize - 1 characters
// and a terminating zero. Returns the number of characters copied.
int GetProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, LPSTR lpReturned, int nSize);

// Stores lpValue under lpKey at once. Every other section, key and comment of
// the file stays as it was; the file (and its folder) is created if needed and
// replaced atomically (temporary file, fsync, rename). Returns 1 on success,
// 0 when the profile cannot be written (FileLastError tells why).
BOOL WriteProfileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue);

// The path of the profile file in use.
const char *ProfilePath(void);

// 0 when the profile can be read or does not exist (an empty profile);
// otherwise why not, as a FileErrorText code: an errno, FILE_ERR_NOT_REGULAR
// (a FIFO or a device in its place) or FILE_ERR_TOO_LARGE (over 64 KiB).
// Lookups in a profile that cannot be read give their defaults.
int ProfileReadError(void);

// Overrides a key for this process only, without touching the file: later
// GetProfileString calls return lpValue. lpValue NULL removes the override.
void SetProfileOverride(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpValue);

// ---------------------------------------------------------------------------
// Global memory: movable blocks behind handles, locked to a pointer for each
// use. The layer counts locks per block so tests can check that every use
// unlocked what it locked.
// ---------------------------------------------------------------------------
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes);  // a new block (zero-filled), or 0
LPVOID GlobalLock(HGLOBAL hMem);                  // pointer to the block (lock count + 1), NULL for a bad handle
BOOL GlobalUnlock(HGLOBAL hMem);                  // lock count - 1; returns non-zero while still locked
HGLOBAL GlobalFree(HGLOBAL hMem);                 // 0 on success, hMem if it was not a block
DWORD GlobalSize(HGLOBAL hMem);                   // size of the block, 0 for a bad handle
int GlobalLockCount(HGLOBAL hMem);                // current lock count (tests)

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// Formats like sprintf with %d, %u, %ld, %s, %c and %x into lpOut of cbOut
// bytes, never writing past it (the text is cut and terminated). Returns the
// number of characters stored.
int wvsprintfN(LPSTR lpOut, size_t cbOut, LPCSTR lpFmt, va_list args);
int wsprintfN(LPSTR lpOut, size_t cbOut, LPCSTR lpFmt, ...);

// wsprintf on a character array: the array's size bounds the output, so a
// call can never write past its destination.
template <size_t N, typename... Args>
inline int wsprintf(char (&lpOut)[N], LPCSTR lpFmt, Args... args) {
  return wsprintfN(lpOut, N, lpFmt, args...);
}

int lstrlen(LPCSTR lpString);
int lstrcmp(LPCSTR lpString1, LPCSTR lpString2);  // < 0, 0, > 0 as strcmp
LPSTR lstrcpy(LPSTR lpDest, LPCSTR lpSrc);
LPSTR lstrcat(LPSTR lpDest, LPCSTR lpSrc);
// Copies at most iMaxLength - 1 characters and a terminating zero.
LPSTR lstrcpyn(LPSTR lpDest, LPCSTR lpSrc, int iMaxLength);

// ---------------------------------------------------------------------------
// Time. The current stamp is the C library's time(). The local-time text is
// built here, independent of the locale: "Tue Mar 05 14:03:22 1991\n", day of
// the month with a leading zero, English names, the zone from TZ.
// ---------------------------------------------------------------------------

// The 24-character local-time text of the stamp and a line feed, as ctime
// gives it, in a static buffer; NULL when the stamp cannot be converted. The
// stamp is an unsigned 32-bit count of seconds since 1970, so stamps up to
// 2106 convert.
const char *StampText(DWORD dwStamp);

// ---------------------------------------------------------------------------
// Message boxes. Without a window system the question goes to a hook; the
// window layer installs its own dialog box as the hook when it starts.
// ---------------------------------------------------------------------------
typedef struct tagWND *HWND;  // a window; NULL is none

#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNO 0x0004
#define MB_ICONSTOP 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_ICONHAND MB_ICONSTOP

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

typedef int (*MESSAGEBOXPROC)(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// Shows lpText with lpCaption (NULL: the default caption "Error"), the icon
// and buttons of uType, owned by hWndOwner (or none). Returns IDOK, IDCANCEL,
// IDYES or IDNO. With no hook installed it answers the negative button
// (IDNO/IDCANCEL; IDOK for a plain OK box) and prints the text to stderr.
int MessageBox(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// Installs the procedure that shows message boxes; returns the previous one.
MESSAGEBOXPROC SetMessageBoxHook(MESSAGEBOXPROC lpfnHook);

// A plain beep (uType -1); without a window system it writes BEL to stderr if
// that is a terminal. Returns 1.
BOOL MessageBeep(UINT uType);

// Installs the procedure that beeps (the window layer's, or a test's counter);
// returns the previous one.
typedef void (*BEEPPROC)(UINT uType);
BEEPPROC SetBeepHook(BEEPPROC lpfnHook);

// The wait box: tells the user that an operation waits for something another
// station holds, and lets the user stop waiting. WaitBox is called again and
// again while the wait lasts, with lpText (what is waited for) and the
// seconds waited so far; it returns 1 to wait on, 0 when the user gave up.
// EndWaitBox closes the box once the wait is over. Both go to a hook that the
// window layer (a box with Cancel that keeps the windows painted) or the
// command-line client (one line and a time limit) installs; without a hook
// the wait goes on for WAIT_DEFAULT_SECONDS.
#define WAIT_DEFAULT_SECONDS 120
typedef BOOL (*WAITBOXPROC)(LPCSTR lpText, int iSeconds, BOOL bEnd);
BOOL WaitBox(LPCSTR lpText, int iSeconds);
void EndWaitBox(void);
WAITBOXPROC SetWaitBoxHook(WAITBOXPROC lpfnHook);  // returns the hook it replaces

// ===========================================================================
// Window services (the Qt part of the layer) are declared below this line.
// ===========================================================================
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
#define WM_NULL 0x0000
#define WM_CREATE 0x0001          // sent by CreateWindow before it returns; lParam its lpParam
#define WM_DESTROY 0x0002         // sent by DestroyWindow, before the children go
#define WM_SIZE 0x0005            // wParam SIZE_*, lParam MAKELONG(client width, client height)
#define WM_ACTIVATE 0x0006        // wParam WA_*, HIWORD(lParam) non-zero when minimised
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B       // wParam FALSE: stop drawing; TRUE: draw again (once)
#define WM_SETTEXT 0x000C         // lParam LPCSTR
#define WM_GETTEXT 0x000D         // wParam buffer size, lParam LPSTR; returns the length copied
#define WM_GETTEXTLENGTH 0x000E   // returns the length of the text in bytes
#define WM_PAINT 0x000F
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
#define WA_CLICKACTIVE 2

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

// Virtual keys (WM_VKEYTOITEM). Besides these, space, letters and digits come
// as their character ('A' for a and A); other keys go to the list unasked.
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_DELETE 0x2E

// PeekMessage options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// ---------------------------------------------------------------------------
// Styles
// ---------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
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
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_MULTILINE 0x0004      // several lines (Enter starts a new line); with WS_VSCROLL a scroll bar
#define ES_PASSWORD 0x0020
#define ES_AUTOVSCROLL 0x0040
#define ES_AUTOHSCROLL 0x0080    // multi-line: no word wrap
#define ES_READONLY 0x0800

// Static styles.
#define SS_LEFT 0x0000
#define SS_CENTER 0x0001
#define SS_RIGHT 0x0002
#define SS_NOPREFIX 0x0080       // show "&" as it is instead of underlining the next letter

// Button styles.
#define BS_PUSHBUTTON 0x0000
#define BS_DEFPUSHBUTTON 0x0001  // the default button: Enter presses it

// Dialog styles.
#define DS_MODALFRAME 0x0080
#define DS_SETFONT 0x0040

// ---------------------------------------------------------------------------
// Control messages and notifications. The control messages share their
// numbers with WM_USER + n; they mean what is listed here only when sent to
// a control of that kind.
// ---------------------------------------------------------------------------
#define LB_OKAY 0
#define LB_ERR (-1)

#define LB_ADDSTRING (WM_USER + 1)     // lParam LPCSTR; adds a line at the end; returns its index
#define LB_INSERTSTRING (WM_USER + 2)  // wParam index (-1: the end), lParam LPCSTR; returns the index
#define LB_DELETESTRING (WM_USER + 3)  // wParam index; returns the lines left, or LB_ERR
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

#define LBN_SELCHANGE 1  // the selection changed
#define LBN_DBLCLK 2     // a line was double-clicked (it is then the selected line)

#define EM_GETSEL (WM_USER + 0)     // returns MAKELONG(start, end) of the selection, in characters
#define EM_SETSEL (WM_USER + 1)     // lParam MAKELONG(start, end); end -1 or past the text: to its end
#define EM_LIMITTEXT (WM_USER + 21) // wParam the most bytes the text may hold (0: no limit); typing stops there

#define BN_CLICKED 0     // a button was pressed
#define EN_CHANGE 0x0300 // the text of an edit control changed

// ---------------------------------------------------------------------------
// Message boxes: the Qt box that PlatformMain installs as the message-box hook.
// ---------------------------------------------------------------------------
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONINFORMATION 0x0040
#define MB_DEFBUTTON1 0x0000    // the first button is the default (as with no flag)
#define MB_DEFBUTTON2 0x0100    // the second button is the default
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

typedef struct tagICONTEMPLATE {
  LPCSTR lpszName;             // resource name
  const char *const *lpXpm;    // the picture in XPM form
} ICONTEMPLATE;

// One control of a dialog. Classes: "static" (SS_LEFT, SS_CENTER, SS_RIGHT),
// "edit" (ES_MULTILINE with WS_VSCROLL for a text area), "button"
// (BS_PUSHBUTTON, BS_DEFPUSHBUTTON), "listbox". Edits, buttons and list boxes
// take the keyboard focus in template order (Tab); statics never do.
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

// The icon resource lpszName, or for hInstance NULL the stock icon
// IDI_APPLICATION. NULL when there is no such icon.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpszName);

// The stock cursor IDC_ARROW (hInstance NULL); NULL for any other.
#define IDC_ARROW MAKEINTRESOURCE(32512)
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszName);

// A stock brush; NULL for an unknown index.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
HGDIOBJ GetStockObject(int iObject);

// The menu resource lpszName as a handle for CreateWindow, or 0 if unknown.
HMENU LoadMenu(HINSTANCE hInstance, LPCSTR lpszName);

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
// gets the class's menu (or hMenu from LoadMenu), icon and background;
// x, y, nWidth, nHeight are its position and outer size in pixels, or
// CW_USEDEFAULT. A child (WS_CHILD) lies in its parent's client area, hMenu is
// its control id; besides registered classes it may be one of the controls
// "listbox", "edit", "static", "button". WM_CREATE goes to the procedure of a
// registered class before this returns (-1 from it fails the creation). The
// window shows only after ShowWindow unless the style has WS_VISIBLE.
// Returns the handle, or NULL (unknown class, missing parent).
HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);

// Shows, hides, minimises or restores (SW_*). Returns non-zero if the window
// was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);

// Draws the window now if anything of it is due. Returns 1, 0 for a bad handle.
BOOL UpdateWindow(HWND hWnd);

// Moves and sizes: a child in its parent's client coordinates, a top-level
// window on the screen (its size with the menu bar, without the desktop's
// frame). bRepaint: draw it anew. Returns 1 or 0.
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
// rectangle, not its parent's). A top-level window's is as MoveWindow takes
// it, the corner of the desktop's frame and the size without the frame, so
// MoveWindow with it leaves the window where it is. Returns 1, 0 for a bad
// handle.
BOOL GetWindowRect(HWND hWnd, RECT *lpRect);

// Turns a point in screen coordinates into hWnd's client coordinates.
// Returns 1, 0 for a bad handle.
BOOL ScreenToClient(HWND hWnd, POINT *lpPoint);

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

HWND SetFocus(HWND hWnd);                  // gives the keyboard focus; returns the window that had it
HWND GetFocus(void);                       // the window with the focus, or NULL
BOOL EnableWindow(HWND hWnd, BOOL bEnable);  // returns non-zero if it was disabled before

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
// procedure gets WM_INITDIALOG (lParam dwInitParam) before the dialog shows,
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
int DialogBoxParam(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndOwner, DLGPROC lpDialogFunc,
                   LPARAM dwInitParam);

// Ends the dialog once its procedure returns: DialogBox returns nResult.
BOOL EndDialog(HWND hDlg, int nResult);

// The control with id nIDDlgItem of the dialog (or message box), or NULL.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);

// Sets a control's text. In a multi-line edit CR LF (or a lone CR or LF)
// starts a new line.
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

// The innermost modal dialog or message box that is running, or NULL. A
// message box answers GetWindowText (its caption), GetDlgItemText with
// MSGBOX_TEXT_ID (its text) and WM_COMMAND with IDOK, IDCANCEL, IDYES or IDNO
// (presses that button). For tests and tools that act on what is open.
HWND GetModalWindow(void);

#endif  // VESK_PLATFORM_H
