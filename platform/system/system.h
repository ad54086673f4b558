// The system half of the platform layer: the services the mail store and the
// command-line client are written against (files, profile, memory, text,
// time, message boxes), and the basic types both halves share. POSIX only:
// nothing here needs a window system, so no Qt header is reached from here.
#ifndef VESK_PLATFORM_SYSTEM_H
#define VESK_PLATFORM_SYSTEM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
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
typedef int64_t FILEOFF;  // a position or size in a file: 64-bit, so mailboxes may pass 4 GiB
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
#define FILE_BUFFER_SIZE 131072   // read/write buffer of each handle: a scan reads as cat does, in few calls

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
// times to now, as a write would (a caching client such as sshfs or
// GlusterFS then drops its copy of the attributes), and asks the server for
// the size; so does the handle that the layer opens in the first one's
// place when the share calls that one stale. Changes the file's
// modification time; a file just created needs none of it.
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

// Shows the cb bytes (at most FILE_BUFFER_SIZE) at the current position in
// place, in the handle's buffer, reading them when they are not there yet;
// the position does not move. Returns a pointer to them, valid until the next
// call on the handle, and how many bytes from there on the buffer shows
// (*lpcbThere >= cb; lpcbThere may be NULL). NULL when fewer than cb bytes
// are left in the file or the read failed. For scans that look at a record
// before they take it.
const BYTE *FilePeek(HFILE hFile, UINT cb, UINT *lpcbThere);

// Moves the position to lOffset (>= 0), then shows the cb bytes there as
// FilePeek does: one call for a scan that goes from record to record. The
// position is lOffset afterwards also when NULL is returned, unless hFile is
// not open or lOffset is negative.
const BYTE *FilePeekAt(HFILE hFile, FILEOFF lOffset, UINT cb, UINT *lpcbThere);

// Reads cb bytes at lOffset straight from the file, past the handle's
// buffer, which stays as it was (the position too): a look at a few bytes
// far apart costs those bytes, not a buffer's worth each. Returns the count
// read (fewer at the end of the file) or (UINT)HFILE_ERROR.
UINT FileReadAt(HFILE hFile, FILEOFF lOffset, LPVOID lpBuffer, UINT cb);

// The reason (an errno) the first failed read of hFile's file gave, 0 when
// every read so far succeeded or hFile is not open. The handle keeps it to
// its close: a read that fails looks to its caller like the end of the file
// (a short count), which a pass over the file must not take for its end.
int FileReadError(HFILE hFile);

// Writes cb bytes at the current position, which then moves past them.
// Returns cb, or (UINT)HFILE_ERROR when this or an earlier write on the
// handle failed. Bytes may stay in the handle's buffer until FileCommit/_lclose.
UINT _lwrite(HFILE hFile, const void *lpBuffer, UINT cb);

// Moves the position: iOrigin 0 from the start, 1 from the current position,
// 2 from the end (offset 0 with origin 2: the next write appends). Positions
// are 64-bit (FILEOFF). Returns the new position or -1.
FILEOFF _llseek(HFILE hFile, FILEOFF lOffset, int iOrigin);

// Moves the position forward by lCount bytes without reading them, but not
// past the end of the file. Returns the bytes passed over (fewer at the end),
// or -1.
FILEOFF FileSkip(HFILE hFile, FILEOFF lCount);

// Copies lCount bytes of hFrom from lFrom on to the current position of hTo,
// which then moves past them; hFrom's position is left where it was. The
// bytes pass from one handle's buffer to the other's without a copy between,
// and a whole buffer's worth goes straight to the file. Returns lCount, or
// the bytes copied when hFrom ends before; -1 on an error (a write error is
// kept on hTo as _lwrite keeps it).
FILEOFF FileCopyRange(HFILE hFrom, FILEOFF lFrom, HFILE hTo, FILEOFF lCount);

// Writes out the handle's buffer and makes the file's data durable (fsync).
// Returns 0 on success, -1 if any write on the handle failed or the flush did.
int FileCommit(HFILE hFile);

// Cuts (or extends) the file to lSize bytes; the position is left at lSize.
// Returns 0 or -1.
int FileTruncate(HFILE hFile, FILEOFF lSize);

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
  unsigned uType;        // the kind of file (st_mode & S_IFMT: S_IFREG, S_IFDIR, S_IFIFO, S_IFLNK, ...)
  unsigned uUid;         // owner
  unsigned uGid;         // group
  unsigned uLinks;       // number of names
  long long llMtimeNs;   // modification time, ns since 1970 by the file server's clock
  unsigned long long ullDev, ullIno;  // identity: the same pair is the same file
} FILEINFO;

// Fills *lpInfo for the open hFile. Returns 0, or -1 (FileLastError set).
int FileInfoOf(HFILE hFile, FILEINFO *lpInfo);

// Fills *lpInfo for what stands at lpPath (a link itself, not what it links
// to) with the attributes as the file server has them now, opening nothing:
// one call. On a client that keeps a copy of the attributes that no such
// call passes (FUSE: sshfs keeps them up to 20 s), the file is opened for
// reading, looked at and closed instead, which renews that copy; nothing is
// read. Which kind of client a directory has is asked once per directory.
// Returns 0, or -1 (FileLastError set: ENOENT when nothing is there).
int FileLookAt(LPCSTR lpPath, FILEINFO *lpInfo);

// Fills *lpInfo for what lpPath names, following a symbolic link there (a
// directory the user names may well be one), as stat does. Paths of any
// length the system allows. Returns 0, or -1 (FileLastError set).
int FileStatPath(LPCSTR lpPath, FILEINFO *lpInfo);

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

// Gives lpfnName every name in the directory lpDir but "." and "..", one
// call each with lpContext, in the order the file system keeps them (not
// sorted; any kind of entry). Returns 0 when the whole directory was read,
// -1 (FileLastError set) when it could not be opened or a read failed part
// way; the names given before the failure stay given.
typedef void (*DIRNAMEPROC)(LPCSTR lpName, LPVOID lpContext);
int FileListDirectory(LPCSTR lpDir, DIRNAMEPROC lpfnName, LPVOID lpContext);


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

// As GetProfileString, but what the profile file holds: an override of
// this process (SetProfileOverride) is passed over.
int GetProfileFileString(LPCSTR lpSection, LPCSTR lpKey, LPCSTR lpDefault, LPSTR lpReturned, int nSize);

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
int wvsprintfN(LPSTR lpOut, size_t cbOut, LPCSTR lpFmt, va_list args) __attribute__((format(printf, 3, 0)));
int wsprintfN(LPSTR lpOut, size_t cbOut, LPCSTR lpFmt, ...) __attribute__((format(printf, 3, 4)));

// wsprintf on a character array: the array's size bounds the output, so a
// call can never write past its destination; a pointer does not compile.
// A macro, so that the compiler checks each call's arguments against its
// format as it checks printf's.
template <size_t N>
char (&WsprintfArraySize(char (&)[N]))[N];
#define wsprintf(lpOut, ...) wsprintfN((lpOut), sizeof(WsprintfArraySize(lpOut)), __VA_ARGS__)

int lstrlen(LPCSTR lpString);
int lstrcmp(LPCSTR lpString1, LPCSTR lpString2);  // < 0, 0, > 0 as strcmp
LPSTR lstrcpy(LPSTR lpDest, LPCSTR lpSrc);
LPSTR lstrcat(LPSTR lpDest, LPCSTR lpSrc);
// Copies at most iMaxLength - 1 characters and a terminating zero.
LPSTR lstrcpyn(LPSTR lpDest, LPCSTR lpSrc, int iMaxLength);

// Case of one Unicode character (a code point), by the C library's Unicode
// tables (the C.UTF-8 locale's, whatever locale the program runs in), one
// character for one: U+00C9 É lowers to U+00E9 é, U+03A9 Ω to U+03C9 ω.
// A character with no other case comes back as it is; so does every
// character past ASCII when those tables are missing (ASCII letters always
// change case).
DWORD CharLowerCode(DWORD dwChar);
DWORD CharUpperCode(DWORD dwChar);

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
#define MB_ICONINFORMATION 0x0040
#define MB_DEFBUTTON2 0x0100    // the second button is the default (else the first)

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


// ---------------------------------------------------------------------------
// Pauses and stop signals
// ---------------------------------------------------------------------------

// Every wait of the store (between two lock attempts, while a live lock is
// waited for) is a Pause: the window layer installs a hook that keeps its
// windows painted and answering meanwhile, tests one that counts or skips.
// Without a hook the thread sleeps. Returns at once, or early, once a stop
// signal has come.
typedef void (*PAUSEPROC)(int iMs);
void Pause(int iMs);
PAUSEPROC SetPauseHook(PAUSEPROC lpfnHook);  // returns the hook it replaces

// The stop signals SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a logout) are
// noted instead of ending the process: the store checks StopSignal() at its
// steps, gives up what it has not committed (the lock released, the scratch
// file removed) and the program then ends with StopExitStatus(). Repeated
// signals are noted once. Returns 1 when all three handlers are installed.
// The handlers interrupt system calls (no SA_RESTART): a question read from
// the terminal ends at once.
BOOL InstallStopSignals(void);
int StopSignal(void);        // the first stop signal received, 0 when none has come
int StopSignalFd(void);      // a descriptor that turns readable when one comes (-1 before InstallStopSignals)
int StopExitStatus(void);    // 128 + that signal (130, 143, 129), 0 when none has come
void ClearStopSignal(void);  // forgets it (tests)

// The clocks, random bits and the working directory, through the seam of
// platform/system/seams.h, so that tests can set the time and count pauses.
long long ClockRealtimeNs(void);   // ns since 1970 by this station's clock
long long ClockMonotonicNs(void);  // ns on a clock that never goes back, for intervals
void RandomBytes(void *lpBuffer, size_t cb);  // random bits (a mix of time and process when the system has none)
// The current directory into lpDir (cbDir bytes). Returns lpDir, or NULL
// (errno set) when it does not fit or cannot be told.
LPSTR CurrentDirectory(LPSTR lpDir, int cbDir);

// The name of the account uUid into lpName (cbName bytes): its login name,
// or "uid 1234" when the system knows none. Returns lpName.
LPSTR AccountName(unsigned uUid, LPSTR lpName, int cbName);

#endif  // VESK_PLATFORM_SYSTEM_H
