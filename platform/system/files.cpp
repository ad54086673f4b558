// File service: OpenFile and the _l* calls on POSIX, each handle reading and
// writing through a buffer of its own, every system call through one table.
#include "platform/system/system.h"
#include "platform/system/syscalls.h"

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static int g_FileLastError = 0;  // FileLastError()

// ---------------------------------------------------------------------------
// The system-call table
// ---------------------------------------------------------------------------
static int sysOpen(const char *path, int flags, int mode) { return open(path, flags, mode); }
static ssize_t sysPread(int fd, void *buf, size_t n, off_t off) { return pread(fd, buf, n, off); }
static ssize_t sysPwrite(int fd, const void *buf, size_t n, off_t off) { return pwrite(fd, buf, n, off); }
// The size as the file's server has it now: a network file system may keep
// a size it learnt earlier (FUSE for a second, sshfs for up to 20 s), from
// before another station appended. AT_STATX_FORCE_SYNC asks the server.
static off_t sysFilesize(int fd) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) == 0) return (off_t)sx.stx_size;
  if (errno != ENOSYS && errno != EINVAL) return (off_t)-1;
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : (off_t)-1;
}
static void StatOfStatx(const struct statx &sx, struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_mode = sx.stx_mode;
  st->st_nlink = sx.stx_nlink;
  st->st_uid = sx.stx_uid;
  st->st_gid = sx.stx_gid;
  st->st_size = (off_t)sx.stx_size;
  st->st_ino = sx.stx_ino;
  st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st->st_mtim.tv_sec = sx.stx_mtime.tv_sec;
  st->st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
}
// fstat with the attributes asked of the server, for the same reason.
static int sysFstat(int fd, struct stat *st) {
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0)
    return errno == ENOSYS || errno == EINVAL ? fstat(fd, st) : -1;
  StatOfStatx(sx, st);
  return 0;
}
// lstat with the attributes asked of the server.
static int sysLookAt(const char *path, struct stat *st) {
  struct statx sx;
  if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) != 0)
    return errno == ENOSYS || errno == EINVAL ? lstat(path, st) : -1;
  StatOfStatx(sx, st);
  return 0;
}
// 1 if the file system at path is a FUSE one (sshfs): its client may answer
// attribute requests from a copy of its own that no stat call passes.
static int sysKeepsOwnAttributes(const char *path) {
  const long FUSE_MAGIC = 0x65735546;
  struct statfs fs;
  return statfs(path, &fs) == 0 && (long)fs.f_type == FUSE_MAGIC;
}
static int sysStat(const char *path, struct stat *st) { return stat(path, st); }
static int sysMkdir(const char *path, mode_t mode) { return mkdir(path, mode); }
static int sysAccess(const char *path) {
  struct stat st;
  return lstat(path, &st);
}

static int sysTouch(int fd) { return futimens(fd, nullptr); }

static int sysClearNonblock(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

static int sysWriteback(int fd, off_t off, off_t n) { return sync_file_range(fd, off, n, SYNC_FILE_RANGE_WRITE); }

static const FILESYSCALLS DefaultSyscalls = {
    sysOpen, close, sysPread, sysPwrite, fsync, ftruncate, sysFilesize, unlink, rename, sysAccess, sysTouch,
    sysWriteback, sysFstat, fchmod, fchown, rmdir, link, sysStat, sysMkdir, sysLookAt, sysKeepsOwnAttributes,
    opendir, readdir, closedir, sysClearNonblock, getcwd,
};
FILESYSCALLS FileSyscalls = DefaultSyscalls;

void FileResetSyscalls(void) { FileSyscalls = DefaultSyscalls; }

int FileLastError(void) { return g_FileLastError; }
void SetFileLastError(int iErr) { g_FileLastError = iErr; }

const char *FileErrorText(int iErr) {
  switch (iErr) {
    case FILE_ERR_SYMLINK: return "Is a symbolic link";
    case FILE_ERR_NOT_REGULAR: return "Not a regular file";
    case FILE_ERR_LINKED: return "Has more than one hard link";
    case FILE_ERR_TOO_LARGE: return "the file is larger than 64 KiB";
  }
  return strerror(iErr);
}

static int SetError(int iErr) {
  g_FileLastError = errno = iErr;
  return -1;
}

// ---------------------------------------------------------------------------
// Handles. The buffer holds the file's bytes [bufStart, bufStart + bufLen);
// [dirtyLo, dirtyHi) of them are not yet written. Reads and writes inside the
// window touch only the buffer, so a field rewritten in place after a read is
// seen by the next read at once.
// ---------------------------------------------------------------------------
#define MAX_OPEN_FILES 64  // operations open at most three files at a time

// Positions past 4 GiB: the build asks for 64-bit file offsets on every system.
static_assert(sizeof(off_t) == 8, "off_t is 64-bit");

struct FileSlot {
  int fd;          // -1 when the slot is free
  off_t pos;       // the caller's position
  char *buf;       // FILE_BUFFER_SIZE bytes
  off_t bufStart;  // file offset of buf[0]
  size_t bufLen;   // valid bytes in buf
  size_t dirtyLo;  // first unwritten byte in buf (dirtyLo == dirtyHi: none)
  size_t dirtyHi;  // one past the last unwritten byte
  int err;         // first write error on this handle (sticky), 0 if none
  int readErr;     // first read error on this handle (sticky), 0 if none
  off_t wbFrom;    // written bytes from here on are not yet on their way to the disk (-1: nothing written yet)
  char *path;      // OF_MAILFILE: the name it was opened by, to open again after ESTALE; else NULL
  int reopenFlags; // the open flags for that, without create or truncate
  bool freshSize;  // OF_FRESHSIZE on a file that was there: a handle opened again is brought up to date too
  bool used;       // a read or write went through: the file can no longer be swapped
  bool wrote;      // a write was handed to this handle
};

// A long run of writes (the copy a delete makes) is sent to the disk every
// WRITEBACK_CHUNK bytes while it goes on, so the closing fsync waits for the
// last few megabytes only, not for the whole file.
#define WRITEBACK_CHUNK (8 << 20)

static FileSlot Slots[MAX_OPEN_FILES];
static bool SlotsReady = false;

static void InitSlots() {
  if (SlotsReady) return;
  for (auto &s : Slots) s.fd = -1;
  SlotsReady = true;
}

static FileSlot *SlotOf(HFILE h) {
  if (h < 0 || h >= MAX_OPEN_FILES || !SlotsReady || Slots[h].fd < 0) return nullptr;
  return &Slots[h];
}

int FileOpenCount(void) {
  int n = 0;
  for (int i = 0; SlotsReady && i < MAX_OPEN_FILES; i++) n += Slots[i].fd >= 0;
  return n;
}

// Writes all of [p, p+n) at off, going on after short writes.
static int WriteAll(int fd, const char *p, size_t n, off_t off) {
  while (n > 0) {
    ssize_t w = Retry([&] { return FileSyscalls.pwrite(fd, p, n, off); });
    if (w < 0) return -1;
    if (w == 0) {
      g_FileLastError = errno = ENOSPC;
      return -1;
    }
    p += w;
    n -= (size_t)w;
    off += w;
  }
  return 0;
}

// A hint only: a file system without it (EINVAL, ENOSYS) is no worse off.
static void StartWriteback(FileSlot *s, off_t start, off_t end) {
  if (s->wbFrom < 0) s->wbFrom = start;  // a run begins where the handle's first write went, not at the file's start
  if (end - s->wbFrom < WRITEBACK_CHUNK) return;
  int saved = errno;
  (void)FileSyscalls.writeback(s->fd, s->wbFrom, end - s->wbFrom);
  errno = saved;
  s->wbFrom = end;
}

static int FlushSlot(FileSlot *s) {
  if (s->dirtyHi > s->dirtyLo) {
    off_t end = s->bufStart + (off_t)s->dirtyHi;
    if (WriteAll(s->fd, s->buf + s->dirtyLo, s->dirtyHi - s->dirtyLo, s->bufStart + (off_t)s->dirtyLo) != 0) {
      if (s->err == 0) s->err = g_FileLastError;
    } else {
      StartWriteback(s, s->bufStart + (off_t)s->dirtyLo, end);
    }
    s->dirtyLo = s->dirtyHi = 0;
  }
  return s->err ? -1 : 0;
}

static void DropBuffer(FileSlot *s) {
  FlushSlot(s);
  s->bufLen = 0;
  s->bufStart = s->pos;
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

// Maps "\" to "/" into lpOut. Fails (errno set) for a path that does not fit
// or that names a drive letter.
static bool MapPath(LPCSTR lpIn, char *lpOut, size_t cbOut = OFS_MAXPATHNAME) {
  size_t n = strlen(lpIn);
  if (n >= cbOut) {
    g_FileLastError = errno = ENAMETOOLONG;
    return false;
  }
  if (n >= 2 && lpIn[1] == ':' && ((lpIn[0] >= 'A' && lpIn[0] <= 'Z') || (lpIn[0] >= 'a' && lpIn[0] <= 'z'))) {
    g_FileLastError = errno = ENOENT;
    return false;
  }
  for (size_t i = 0; i <= n; i++) lpOut[i] = lpIn[i] == '\\' ? '/' : lpIn[i];
  return true;
}

static int PosixFlags(UINT wStyle) {
  int access = (wStyle & OF_READWRITE) ? O_RDWR : (wStyle & OF_WRITE) ? O_WRONLY : O_RDONLY;
  if (wStyle & OF_CREATE_EXCL) return O_CREAT | O_EXCL | (access == O_RDONLY ? O_WRONLY : access);
  if (wStyle & OF_CREATE) return O_CREAT | O_TRUNC | (access == O_WRONLY ? O_WRONLY : O_RDWR);
  return access;
}

// An exclusive create is decided by the server, but a share may say it
// wrongly: from a cache of its own that still holds a file another mount
// removed (sshfs keeps it up to 20 s, so a released lock would look taken),
// or with another error for "exists" (sftp has no such status: sshfs says
// EPERM). So after a failure the file is opened once to look: an open always
// goes to the server. Found: the answer is EEXIST. Gone: the stale entry is
// dropped with the failed open and the create is tried again; after the
// last try, or when the look fails otherwise, the create's own error stands.
// Non-blocking, so a FIFO in the file's place cannot hang the look.
#define EXCL_CREATE_TRIES 3

static int OpenExclusive(const char *path, int flags) {
  for (int i = 1;; i++) {
    int fd = Retry([&] { return FileSyscalls.open(path, flags | O_CLOEXEC, 0666); });
    if (fd >= 0) return fd;
    int iErr = errno;
    int probe = Retry([&] { return FileSyscalls.open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0); });
    if (probe < 0 && errno == ELOOP) probe = -2;  // a link stands there: it exists
    if (probe != -1) {
      if (probe >= 0) FileSyscalls.close(probe);
      g_FileLastError = errno = EEXIST;
      return -1;
    }
    if (errno != ENOENT || i == EXCL_CREATE_TRIES) {
      g_FileLastError = errno = iErr;
      return -1;
    }
  }
}

// OF_FRESHSIZE: brings the size this machine holds up to date before the
// first read. On a network file system reads stop at the size it holds,
// which may be from before another station's append. The size is asked of
// the server; but a client may answer that from a copy of its own: sshfs
// keeps one up to 20 s and does not renew it while other writes go on on
// the same mount, and GlusterFS answers for up to a second with what a
// directory listing on the mount last showed (a mailbox that another mount
// has just replaced by a rename then shows the size its scratch copy had
// when listed, often 0). So the times are first set to now, as a write
// would set them: both clients drop their copy and take the size the
// server answers with. Setting the times needs write permission on the
// file, not a handle opened for writing. A new file needs neither: it is
// empty.
static bool WantsFreshSize(UINT wStyle) {
  return (wStyle & OF_FRESHSIZE) && !(wStyle & (OF_CREATE | OF_CREATE_EXCL));
}

static void BringSizeUpToDate(int fd) {
  (void)FileSyscalls.touch(fd);
  (void)FileSyscalls.filesize(fd);
}

// The errors an open of a planted name gives, in the layer's words: ELOOP
// from O_NOFOLLOW is a link at the name (or a loop in the directory part,
// which lstat tells apart); EISDIR and ENXIO (a FIFO opened to write with
// no reader) are names that are no regular file.
static void NameMailFileError(const char *path) {
  struct stat st;
  if (g_FileLastError == ELOOP && FileSyscalls.lookat(path, &st) == 0 && S_ISLNK(st.st_mode)) SetError(FILE_ERR_SYMLINK);
  else if (g_FileLastError == EISDIR || g_FileLastError == ENXIO) SetError(FILE_ERR_NOT_REGULAR);
}

// What the descriptor of a planted name must be: a regular file of one name.
static int CheckMailFile(int fd) {
  struct stat st;
  if (Retry([&] { return FileSyscalls.fstat(fd, &st); }) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return SetError(FILE_ERR_NOT_REGULAR);
  if (st.st_nlink > 1) return SetError(FILE_ERR_LINKED);
  return 0;
}

#define MAILFILE_MODE 0660  // every user of the mail directory's group reads and writes its files

// Opens a name of a shared directory as OF_MAILFILE says: no link followed,
// no wait on a FIFO, the checks made on the descriptor before any use.
// A share whose other mount just replaced the file by a rename answers
// ESTALE from its cache until the cache lets go (GlusterFS: about a second).
#define STALE_OPEN_TRIES 40
#define STALE_OPEN_PAUSE_MS 50

// Opens path once as OF_MAILFILE says, the checks included. Returns the
// descriptor, or -1 (g_FileLastError set).
static int OpenMailFileOnce(const char *path, UINT wStyle) {
  int flags = PosixFlags(wStyle) | O_NOFOLLOW | O_NONBLOCK;
  int fd = (wStyle & OF_CREATE_EXCL) ? OpenExclusive(path, flags)
                                     : Retry([&] { return FileSyscalls.open(path, flags | O_CLOEXEC, MAILFILE_MODE); });
  if (fd < 0) {
    NameMailFileError(path);
    return -1;
  }
  if (CheckMailFile(fd) != 0 ||
      ((wStyle & OF_CREATE_EXCL) && Retry([&] { return FileSyscalls.fchmod(fd, MAILFILE_MODE); }) != 0)) {
    int iErr = g_FileLastError;
    FileSyscalls.close(fd);
    return SetError(iErr);
  }
  FileSyscalls.clearnonblock(fd);
  return fd;
}

// Looking the name up anew (the directory, then the name) makes a share drop
// an entry that still points at a replaced file.
static void LookUpAnew(const char *path) {
  char dir[PATH_MAX];
  lstrcpyn(dir, path, sizeof dir);
  char *slash = strrchr(dir, '/');
  if (slash) *slash = 0;
  if (slash && dir[0]) (void)FileSyscalls.access(dir);
  (void)FileSyscalls.access(path);
}

// Opens a name of a shared directory as OF_MAILFILE says, trying again
// while the share answers ESTALE, at the open or at the look that follows.
static int OpenMailFile(const char *path, UINT wStyle) {
  int fd = OpenMailFileOnce(path, wStyle);
  for (int i = 1; fd < 0 && g_FileLastError == ESTALE && i < STALE_OPEN_TRIES; i++) {
    ThreadSleepMs(STALE_OPEN_PAUSE_MS);
    LookUpAnew(path);
    fd = OpenMailFileOnce(path, wStyle);
  }
  return fd;
}

static HFILE Fail(OFSTRUCT *lpOf) {
  if (lpOf) lpOf->nErrCode = g_FileLastError;
  return HFILE_ERROR;
}

HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT *lpOf, UINT wStyle) {
  InitSlots();
  char path[PATH_MAX];
  if (lpOf) lpOf->nErrCode = 0;
  if (!lpFileName || !MapPath(lpFileName, path, (wStyle & OF_LONGPATH) ? sizeof path : OFS_MAXPATHNAME))
    return Fail(lpOf);
  if (lpOf) lstrcpyn(lpOf->szPathName, path, sizeof lpOf->szPathName);

  if (wStyle & OF_EXIST) return Retry([&] { return FileSyscalls.access(path); }) == 0 ? 0 : Fail(lpOf);
  if (wStyle & OF_DELETE) return Retry([&] { return FileSyscalls.unlink(path); }) == 0 ? 0 : Fail(lpOf);

  int slot = 0;
  while (slot < MAX_OPEN_FILES && Slots[slot].fd >= 0) slot++;
  if (slot == MAX_OPEN_FILES) {
    g_FileLastError = EMFILE;
    return Fail(lpOf);
  }
  char *buf = (char *)malloc(FILE_BUFFER_SIZE);
  if (!buf) {
    g_FileLastError = ENOMEM;
    return Fail(lpOf);
  }
  int fd = (wStyle & OF_MAILFILE)      ? OpenMailFile(path, wStyle)
           : (wStyle & OF_CREATE_EXCL) ? OpenExclusive(path, PosixFlags(wStyle))
                                       : Retry([&] { return FileSyscalls.open(path, PosixFlags(wStyle) | O_CLOEXEC, 0666); });
  if (fd < 0) {
    free(buf);
    return Fail(lpOf);
  }
  if (WantsFreshSize(wStyle)) BringSizeUpToDate(fd);
  int reopenFlags = (PosixFlags(wStyle) & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  char *keptPath = (wStyle & OF_MAILFILE) ? strdup(path) : nullptr;
  Slots[slot] = FileSlot{fd, 0, buf, 0, 0, 0, 0, 0, 0, -1, keptPath, reopenFlags, WantsFreshSize(wStyle), false, false};
  return slot;
}

// A network share may hand out a handle of a file that another mount has
// just replaced by a rename (GlusterFS opens lazily): its first use fails
// with ESTALE, or with ENOENT once the share knows the old file gone.
// Before anything went through the handle, the name is opened again, with
// the same checks, and the call is tried once more. The file found there
// is new to the handle: its size is brought up to date as the open did,
// or a delivery would write over its first records and a rewrite would
// copy none of them.
static bool ReopenStale(FileSlot *s) {
  if ((g_FileLastError != ESTALE && g_FileLastError != ENOENT) || s->used || !s->path) return false;
  int fd = Retry([&] { return FileSyscalls.open(s->path, s->reopenFlags, 0); });
  if (fd < 0) return false;
  if (CheckMailFile(fd) != 0) {
    FileSyscalls.close(fd);
    return false;
  }
  FileSyscalls.clearnonblock(fd);
  if (s->freshSize) BringSizeUpToDate(fd);
  FileSyscalls.close(s->fd);
  s->fd = fd;
  return true;
}

// pread of the slot's file at off into its buffer from buf[keep] on, with the
// ESTALE retry; the bytes before keep are the caller's.
static ssize_t ReadIntoBuffer(FileSlot *s, off_t off, size_t keep = 0) {
  size_t room = FILE_BUFFER_SIZE - keep;
  ssize_t got = Retry([&] { return FileSyscalls.pread(s->fd, s->buf + keep, room, off + (off_t)keep); });
  if (got < 0 && ReopenStale(s))
    got = Retry([&] { return FileSyscalls.pread(s->fd, s->buf + keep, room, off + (off_t)keep); });
  if (got >= 0) s->used = true;
  else if (s->readErr == 0) s->readErr = g_FileLastError;
  return got;
}

int FileReadError(HFILE hFile) {
  FileSlot *s = SlotOf(hFile);
  return s ? s->readErr : 0;
}

// ---------------------------------------------------------------------------
// Reading and writing
// ---------------------------------------------------------------------------
UINT _lread(HFILE hFile, LPVOID lpBuffer, UINT cb) {
  FileSlot *s = SlotOf(hFile);
  if (!s) return (UINT)HFILE_ERROR;
  char *out = (char *)lpBuffer;
  UINT done = 0;
  while (done < cb) {
    off_t end = s->bufStart + (off_t)s->bufLen;
    if (s->pos < s->bufStart || s->pos >= end) {
      DropBuffer(s);
      ssize_t got = ReadIntoBuffer(s, s->pos);
      if (got < 0) return done ? done : (UINT)HFILE_ERROR;
      if (got == 0) break;
      s->bufLen = (size_t)got;
      continue;
    }
    size_t off = (size_t)(s->pos - s->bufStart);
    size_t n = s->bufLen - off;
    if (n > cb - done) n = cb - done;
    memcpy(out + done, s->buf + off, n);
    done += (UINT)n;
    s->pos += (off_t)n;
  }
  return done;
}

// The slow paths of the calls a scan makes for every record are kept out of
// line: the common path, inside the buffer, then needs none of the register
// saves that a system call's path brings.
#define OUT_OF_LINE __attribute__((noinline))

// FilePeek when the bytes are not all in the buffer: the window moves to
// start at the position. Bytes of it already in the buffer are moved down
// rather than read again, so a scan that peeks across the buffer's end reads
// every byte of the file once.
OUT_OF_LINE static const BYTE *RefillForPeek(FileSlot *s, UINT cb, UINT *lpcbThere) {
  off_t end = s->bufStart + (off_t)s->bufLen;
  size_t keep = 0;
  if (s->pos >= s->bufStart && s->pos < end) {
    FlushSlot(s);
    keep = (size_t)(end - s->pos);
    memmove(s->buf, s->buf + (s->pos - s->bufStart), keep);
  } else {
    DropBuffer(s);
  }
  s->bufStart = s->pos;
  s->bufLen = keep;
  ssize_t got = ReadIntoBuffer(s, s->pos, keep);
  if (got < 0) return nullptr;
  s->bufLen = keep + (size_t)got;
  if (s->bufLen < cb) return nullptr;
  if (lpcbThere) *lpcbThere = (UINT)s->bufLen;
  return (const BYTE *)s->buf;
}

static inline const BYTE *PeekHere(FileSlot *s, UINT cb, UINT *lpcbThere) {
  off_t end = s->bufStart + (off_t)s->bufLen;
  if (s->pos >= s->bufStart && s->pos + (off_t)cb <= end) {
    if (lpcbThere) *lpcbThere = (UINT)(end - s->pos);
    return (const BYTE *)s->buf + (s->pos - s->bufStart);
  }
  return RefillForPeek(s, cb, lpcbThere);
}

const BYTE *FilePeek(HFILE hFile, UINT cb, UINT *lpcbThere) {
  FileSlot *s = SlotOf(hFile);
  if (!s || cb > FILE_BUFFER_SIZE) return nullptr;
  return PeekHere(s, cb, lpcbThere);
}

const BYTE *FilePeekAt(HFILE hFile, FILEOFF lOffset, UINT cb, UINT *lpcbThere) {
  FileSlot *s = SlotOf(hFile);
  if (!s || lOffset < 0) return nullptr;
  s->pos = (off_t)lOffset;
  return cb > FILE_BUFFER_SIZE ? nullptr : PeekHere(s, cb, lpcbThere);
}

UINT FileReadAt(HFILE hFile, FILEOFF lOffset, LPVOID lpBuffer, UINT cb) {
  FileSlot *s = SlotOf(hFile);
  if (!s || lOffset < 0) return (UINT)HFILE_ERROR;
  if (FlushSlot(s) != 0) return (UINT)HFILE_ERROR;  // the file must hold what this handle wrote
  ssize_t got = Retry([&] { return FileSyscalls.pread(s->fd, lpBuffer, cb, (off_t)lOffset); });
  if (got < 0) {
    if (s->readErr == 0) s->readErr = g_FileLastError;
    return (UINT)HFILE_ERROR;
  }
  return (UINT)got;
}

UINT _lwrite(HFILE hFile, const void *lpBuffer, UINT cb) {
  FileSlot *s = SlotOf(hFile);
  if (!s) return (UINT)HFILE_ERROR;
  if (s->err) return (UINT)HFILE_ERROR;
  s->used = s->wrote = true;
  const char *in = (const char *)lpBuffer;
  off_t end = s->bufStart + (off_t)s->bufLen;
  off_t winEnd = s->bufStart + (off_t)FILE_BUFFER_SIZE;
  // A write that follows data in the buffer and runs past its end fills the
  // buffer first, so a run of appends reaches the file in whole buffers at
  // multiples of FILE_BUFFER_SIZE from where it began. (Writes that end at odd
  // places leave the page cache with pages cut in two, and the flush of a
  // large file to disk takes a third longer.)
  if (s->pos > s->bufStart && s->pos <= end && s->pos < winEnd && s->pos + (off_t)cb > winEnd) {
    UINT n = (UINT)(winEnd - s->pos);
    if (_lwrite(hFile, in, n) != n) return (UINT)HFILE_ERROR;
    return _lwrite(hFile, in + n, cb - n) == cb - n ? cb : (UINT)HFILE_ERROR;
  }
  bool fits = s->pos >= s->bufStart && s->pos <= end && s->pos + (off_t)cb <= winEnd;
  if (!fits) {
    DropBuffer(s);
    if (s->err) return (UINT)HFILE_ERROR;
    if (cb >= FILE_BUFFER_SIZE) {  // larger than the buffer: straight to the file
      if (WriteAll(s->fd, in, cb, s->pos) != 0) {
        s->err = g_FileLastError;
        return (UINT)HFILE_ERROR;
      }
      s->pos += cb;
      s->bufStart = s->pos;
      return cb;
    }
  }
  size_t off = (size_t)(s->pos - s->bufStart);
  memcpy(s->buf + off, in, cb);
  if (s->dirtyHi == s->dirtyLo) {
    s->dirtyLo = off;
    s->dirtyHi = off + cb;
  } else {
    if (off < s->dirtyLo) s->dirtyLo = off;
    if (off + cb > s->dirtyHi) s->dirtyHi = off + cb;
  }
  if (off + cb > s->bufLen) s->bufLen = off + cb;
  s->pos += cb;
  return cb;
}

// The end of the slot's file, written bytes still in the buffer counted;
// -1 when the size cannot be had.
OUT_OF_LINE static off_t EndOfFile(FileSlot *s) {
  off_t size = Retry([&] { return FileSyscalls.filesize(s->fd); });
  if (size < 0 && ReopenStale(s)) size = Retry([&] { return FileSyscalls.filesize(s->fd); });
  if (size < 0) return -1;
  off_t bufEnd = s->bufStart + (off_t)s->bufLen;
  return bufEnd > size ? bufEnd : size;
}

FILEOFF _llseek(HFILE hFile, FILEOFF lOffset, int iOrigin) {
  FileSlot *s = SlotOf(hFile);
  if (!s) return -1;
  off_t base = 0;
  if (iOrigin == 1) {
    base = s->pos;
  } else if (iOrigin == 2) {
    base = EndOfFile(s);
    if (base < 0) return -1;
  }
  if ((lOffset > 0 && base > INT64_MAX - lOffset) || base + lOffset < 0) {
    g_FileLastError = EINVAL;
    return -1;
  }
  s->pos = (off_t)(base + lOffset);
  return (FILEOFF)s->pos;
}

// FileSkip past the buffer: the bytes behind the skipped ones are read at
// once, as a pass over records reads on right there. Finding data there also
// proves that the skip stays inside the file, without asking for the file's
// size (one more round trip on a network share).
OUT_OF_LINE static FILEOFF SkipPastBuffer(FileSlot *s, FILEOFF lCount) {
  off_t bufEnd = s->bufStart + (off_t)s->bufLen;
  off_t from = s->pos;
  s->pos = from + lCount;
  DropBuffer(s);
  ssize_t got = ReadIntoBuffer(s, s->pos);
  if (got > 0) {
    s->bufLen = (size_t)got;
    return lCount;
  }
  s->pos = s->bufStart = from;  // the buffer stays empty
  off_t size = Retry([&] { return FileSyscalls.filesize(s->fd); });
  if (size < 0) return -1;
  if (bufEnd > size) size = bufEnd;
  off_t n = size - s->pos;
  if (n < 0) n = 0;
  if (n > lCount) n = lCount;
  s->pos += n;
  return (FILEOFF)n;
}

FILEOFF FileSkip(HFILE hFile, FILEOFF lCount) {
  FileSlot *s = SlotOf(hFile);
  if (!s || lCount < 0) return -1;
  off_t bufEnd = s->bufStart + (off_t)s->bufLen;
  if (s->pos >= s->bufStart && s->pos + lCount <= bufEnd) {  // inside the buffer: no system call
    s->pos += lCount;
    return lCount;
  }
  if (lCount == 0) return 0;
  return SkipPastBuffer(s, lCount);
}

FILEOFF FileCopyRange(HFILE hFrom, FILEOFF lFrom, HFILE hTo, FILEOFF lCount) {
  static char chunk[FILE_BUFFER_SIZE];
  FileSlot *from = SlotOf(hFrom), *to = SlotOf(hTo);
  if (!from || !to || from == to || lFrom < 0 || lCount < 0) return -1;
  off_t keep = from->pos;
  from->pos = lFrom;
  FILEOFF done = 0;
  while (done < lCount) {
    UINT n = lCount - done < FILE_BUFFER_SIZE ? (UINT)(lCount - done) : (UINT)FILE_BUFFER_SIZE;
    // The bytes go from the source's buffer to the destination's (or, a
    // whole buffer at a time, straight to the file) without a copy between.
    const BYTE *p = FilePeek(hFrom, n, nullptr);
    UINT got = n;
    if (p) {
      from->pos += n;
    } else {  // fewer than n bytes left, or a read failed: _lread tells which
      got = _lread(hFrom, chunk, n);
      if (got == (UINT)HFILE_ERROR) break;
      p = (const BYTE *)chunk;
    }
    if (got > 0 && _lwrite(hTo, p, got) != got) break;
    done += got;
    if (got < n) {
      from->pos = keep;
      return done;
    }
  }
  from->pos = keep;
  return done == lCount ? done : -1;
}

int FileCommit(HFILE hFile) {
  FileSlot *s = SlotOf(hFile);
  if (!s) return -1;
  if (FlushSlot(s) != 0) return -1;
  if (Retry([&] { return FileSyscalls.fsync(s->fd); }) != 0) {
    s->err = g_FileLastError;
    return -1;
  }
  return 0;
}

int FileTruncate(HFILE hFile, FILEOFF lSize) {
  FileSlot *s = SlotOf(hFile);
  if (!s || lSize < 0) return -1;
  FlushSlot(s);
  s->pos = lSize;
  s->bufLen = 0;
  s->bufStart = lSize;
  return Retry([&] { return FileSyscalls.ftruncate(s->fd, lSize); }) == 0 ? 0 : -1;
}

int _lclose(HFILE hFile) {
  FileSlot *s = SlotOf(hFile);
  if (!s) return -1;
  int r = FlushSlot(s);
  int err = s->err;
  // close is not retried: the fd is gone either way. A share's ESTALE on a
  // handle that only read loses nothing.
  if (FileSyscalls.close(s->fd) != 0 && errno != EINTR && !(errno == ESTALE && !s->wrote)) {
    g_FileLastError = errno;
    r = -1;
  }
  if (err) g_FileLastError = err;
  free(s->buf);
  free(s->path);
  s->buf = nullptr;
  s->path = nullptr;
  s->fd = -1;
  return r;
}

static void FillInfo(const struct stat &st, FILEINFO *lpInfo) {
  lpInfo->llSize = (long long)st.st_size;
  lpInfo->uMode = (unsigned)(st.st_mode & 07777);
  lpInfo->uType = (unsigned)(st.st_mode & S_IFMT);
  lpInfo->uUid = (unsigned)st.st_uid;
  lpInfo->uGid = (unsigned)st.st_gid;
  lpInfo->uLinks = (unsigned)st.st_nlink;
  lpInfo->llMtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  lpInfo->ullDev = (unsigned long long)st.st_dev;
  lpInfo->ullIno = (unsigned long long)st.st_ino;
}

int FileInfoOf(HFILE hFile, FILEINFO *lpInfo) {
  FileSlot *s = SlotOf(hFile);
  if (!s) return SetError(EBADF);
  struct stat st;
  int r = Retry([&] { return FileSyscalls.fstat(s->fd, &st); });
  if (r != 0 && ReopenStale(s)) r = Retry([&] { return FileSyscalls.fstat(s->fd, &st); });
  if (r != 0) return -1;
  FillInfo(st, lpInfo);
  off_t bufEnd = s->bufStart + (off_t)s->bufLen;
  if (bufEnd > lpInfo->llSize) lpInfo->llSize = (long long)bufEnd;  // written bytes still in the buffer count
  return 0;
}

// Whether the directory of path has a client that keeps attributes of its
// own; asked once per directory (a mail directory does not change its kind).
static bool KeepsOwnAttributes(const char *path) {
  static std::string strAskedDir;
  static bool bKeeps = false;
  std::string strDir(path);
  size_t iSlash = strDir.rfind('/');
  strDir = iSlash == std::string::npos ? "." : iSlash == 0 ? "/" : strDir.substr(0, iSlash);
  if (strDir != strAskedDir) {
    bKeeps = FileSyscalls.keepsownattributes(strDir.c_str()) == 1;
    strAskedDir = strDir;
  }
  return bKeeps;
}

int FileLookAt(LPCSTR lpPath, FILEINFO *lpInfo) {
  char path[PATH_MAX];
  if (!lpPath || !MapPath(lpPath, path, sizeof path)) return -1;
  struct stat st;
  if (!KeepsOwnAttributes(path)) {
    if (Retry([&] { return FileSyscalls.lookat(path, &st); }) != 0) return -1;
    FillInfo(st, lpInfo);
    return 0;
  }
  int fd = Retry([&] { return FileSyscalls.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0); });
  if (fd < 0) return -1;
  int r = Retry([&] { return FileSyscalls.fstat(fd, &st); });
  int iErr = errno;
  FileSyscalls.close(fd);
  if (r != 0) return SetError(iErr);
  FillInfo(st, lpInfo);
  return 0;
}

int FileStatPath(LPCSTR lpPath, FILEINFO *lpInfo) {
  char path[PATH_MAX];
  if (!lpPath || !MapPath(lpPath, path, sizeof path)) return -1;
  struct stat st;
  if (Retry([&] { return FileSyscalls.stat(path, &st); }) != 0) return -1;
  FillInfo(st, lpInfo);
  return 0;
}

int FileTakeAccessOf(HFILE hFile, const FILEINFO *lpFrom) {
  FileSlot *s = SlotOf(hFile);
  if (!s) return SetError(EBADF);
  // The group first: a change of group may clear the set-group-ID bit.
  int saved = g_FileLastError;
  if (Retry([&] { return FileSyscalls.fchown(s->fd, (uid_t)-1, (gid_t)lpFrom->uGid); }) != 0) g_FileLastError = saved;
  return Retry([&] { return FileSyscalls.fchmod(s->fd, (mode_t)(lpFrom->uMode & 0777)); });
}

int FileLinkPath(LPCSTR lpFrom, LPCSTR lpTo) {
  char from[OFS_MAXPATHNAME], to[OFS_MAXPATHNAME];
  if (!MapPath(lpFrom, from) || !MapPath(lpTo, to)) return -1;
  return Retry([&] { return FileSyscalls.link(from, to); });
}

int FileRemovePath(LPCSTR lpPath) {
  char path[OFS_MAXPATHNAME];
  if (!MapPath(lpPath, path)) return -1;
  if (Retry([&] { return FileSyscalls.unlink(path); }) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return -1;
  int iErr = errno;
  if (Retry([&] { return FileSyscalls.rmdir(path); }) == 0) return 0;
  if (errno == ENOTDIR) SetError(iErr);  // not a directory: unlink's own reason stands
  return -1;
}

int FileRename(LPCSTR lpFrom, LPCSTR lpTo) {
  char from[OFS_MAXPATHNAME], to[OFS_MAXPATHNAME];
  if (!MapPath(lpFrom, from) || !MapPath(lpTo, to)) return -1;
  return Retry([&] { return FileSyscalls.rename(from, to); }) == 0 ? 0 : -1;
}

// readdir tells its end from an error only by errno, so errno is cleared
// before each call.
int FileListDirectory(LPCSTR lpDir, DIRNAMEPROC lpfnName, LPVOID lpContext) {
  char path[OFS_MAXPATHNAME];
  if (!MapPath(lpDir, path)) return -1;
  DIR *lpDirectory;
  do {
    lpDirectory = FileSyscalls.opendir(path);
  } while (!lpDirectory && errno == EINTR);
  if (!lpDirectory) return SetError(errno);
  int iErr = 0;
  for (;;) {
    errno = 0;
    struct dirent *lpEntry = FileSyscalls.readdir(lpDirectory);
    if (!lpEntry) {
      iErr = errno;
      break;
    }
    if (strcmp(lpEntry->d_name, ".") != 0 && strcmp(lpEntry->d_name, "..") != 0) lpfnName(lpEntry->d_name, lpContext);
  }
  FileSyscalls.closedir(lpDirectory);
  return iErr ? SetError(iErr) : 0;
}
