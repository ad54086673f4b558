// What a network share answers differently from a local disk, played through
// the file layer's system-call seam: answers from a stale cache, "exists"
// reported as another error, a lock name taken by something that is no
// plain file, a mailbox that another mount has just replaced, and reads
// that stop short of the file's size. The real shares (sshfs, GlusterFS)
// run in sshfs_test.sh and gluster_test.sh.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/system/seams.h"
#include "fixture.h"

namespace {

bool g_CacheHoldsLock;  // the "share's cache" still holds a lock file that is gone

// Exclusive creates say EEXIST while the cache holds the file, as sshfs does
// for up to 20 s after another mount removed it; an open that finds the file
// gone drops the entry, as sshfs's does.
int StaleCacheOpen(const char *path, int flags, int mode) {
  if ((flags & O_EXCL) && g_CacheHoldsLock) {
    errno = EEXIST;
    return -1;
  }
  int fd = open(path, flags, mode);
  if (fd < 0 && errno == ENOENT) g_CacheHoldsLock = false;
  return fd;
}

// sftp has no status for "exists": sshfs reports a refused exclusive create as EPERM.
int SftpExclusiveOpen(const char *path, int flags, int mode) {
  int fd = open(path, flags, mode);
  if (fd < 0 && errno == EEXIST) errno = EPERM;
  return fd;
}

// A GlusterFS mount on which another mount has just renamed a new copy of
// carol.vp over the old one. The first handle it gives on the name is of
// the file that is gone: opened lazily and looked at from the mount's copy
// of its attributes, it meets ESTALE once a call reaches the server. The
// file now at the name shows the size a directory listing saw of it while
// it was the rewrite's empty scratch copy, and reads stop there, until
// its times are set.
struct ReplacedMailbox {
  int nOpens;     // opens of carol.vp so far
  int iGoneFd;    // the handle of the replaced file (-1: none open)
  int iListedFd;  // the handle of the new file while its size is the listed one (-1: none)
};
ReplacedMailbox g_Replaced;

#define LISTED_SIZE 0  // the scratch copy's size when the listing saw it: just created

bool IsGone(int fd) {
  if (fd != g_Replaced.iGoneFd) return false;
  errno = ESTALE;
  return true;
}

bool NamesCarolsMailbox(const char *path) {
  size_t n = strlen(path);
  return n >= 9 && strcmp(path + n - 9, "/carol.vp") == 0;
}

void PlayReplacedMailbox(void) {
  g_Replaced = {0, -1, -1};
  FileSyscalls.open = [](const char *path, int flags, int mode) {
    int fd = open(path, flags, mode);
    if (fd < 0 || (flags & O_CREAT) || !NamesCarolsMailbox(path)) return fd;
    if (++g_Replaced.nOpens == 1) g_Replaced.iGoneFd = fd;
    else if (g_Replaced.nOpens == 2) g_Replaced.iListedFd = fd;
    return fd;
  };
  FileSyscalls.close = [](int fd) {
    if (fd == g_Replaced.iGoneFd) g_Replaced.iGoneFd = -1;
    if (fd == g_Replaced.iListedFd) g_Replaced.iListedFd = -1;
    return close(fd);
  };
  FileSyscalls.fstat = [](int fd, struct stat *st) {
    int r = fstat(fd, st);
    if (r == 0 && fd == g_Replaced.iListedFd) st->st_size = LISTED_SIZE;
    return r;
  };
  FileSyscalls.touch = [](int fd) {
    if (IsGone(fd)) return -1;
    if (fd == g_Replaced.iListedFd) g_Replaced.iListedFd = -1;  // the answer to it carries the server's size
    return futimens(fd, nullptr);
  };
  FileSyscalls.filesize = [](int fd) -> off_t {
    struct stat st;
    if (IsGone(fd)) return -1;
    if (fd == g_Replaced.iListedFd) return LISTED_SIZE;
    return fstat(fd, &st) == 0 ? st.st_size : -1;
  };
  FileSyscalls.pread = [](int fd, void *buf, size_t n, off_t off) -> ssize_t {
    if (IsGone(fd)) return -1;
    if (fd == g_Replaced.iListedFd) return 0;
    return pread(fd, buf, n, off);
  };
  FileSyscalls.pwrite = [](int fd, const void *buf, size_t n, off_t off) -> ssize_t {
    return IsGone(fd) ? -1 : pwrite(fd, buf, n, off);
  };
}

// A share whose reads of carol.vp stop at g_llReadableTo, short of the
// size it gives for the file, as a cache that holds an older copy of the
// file may answer them.
off_t g_llReadableTo;

void PlayShortReads(void) {
  FileSyscalls.pread = [](int fd, void *buf, size_t n, off_t off) -> ssize_t {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t cb = readlink(link, path, sizeof path - 1);
    path[cb > 0 ? cb : 0] = 0;
    if (NamesCarolsMailbox(path)) {
      if (off >= g_llReadableTo) return 0;
      if ((off_t)n > g_llReadableTo - off) n = (size_t)(g_llReadableTo - off);
    }
    return pread(fd, buf, n, off);
  };
}

}  // namespace

// A rewrite whose reads end before the size the server gave takes that for
// a failure, not for the end of the mailbox: the delete refuses and the
// messages behind stay.
TEST_F(StoreTest, RewriteThatCannotReadToTheServersSizeChangesNothing) {
  Deliver("carol", "one", "first");
  g_llReadableTo = (off_t)ReadBytes("carol.vp").size();
  Deliver("carol", "two", "second");
  Bytes before = ReadBytes("carol.vp");
  PlayShortReads();
  lstrcpy(WhoIAm, "carol");
  EXPECT_EQ(DeleteMessage(1), 0);
  FileResetSyscalls();
  EXPECT_EQ(std::string(VPErrorText), "mailbox carol.vp could be read only to byte " + std::to_string(g_llReadableTo) +
                                          " of its " + std::to_string(before.size()) + "; it was left as it was");
  EXPECT_TRUE(ReadBytes("carol.vp") == before) << "both messages are kept";
}

// A mailbox that another mount has just replaced by a rename (its owner's
// delete there): the handle this station gets is of the file that is gone,
// and the one opened again in its place must be taken at the size the
// server has, not at the one the mount holds. A delivery appends at the
// true end rather than over the first messages, and a rewrite copies every
// message rather than none.
TEST_F(StoreTest, MailboxJustReplacedOnAnotherMountIsTakenAsTheServerHasIt) {
  struct Case {
    const char *lpWhat;
    std::function<void()> run;
    std::function<Bytes(const Bytes &both, const Bytes &second)> expected;
  } cases[] = {
      {"a delivery", [this] { Deliver("carol", "three", "third"); },
       [](const Bytes &both, const Bytes &) {
         Bytes b = both, third = Record("alice", "carol", "three", "third");
         b.insert(b.end(), third.begin(), third.end());
         return b;
       }},
      {"a delete of message 1", [] {
         lstrcpy(WhoIAm, "carol");
         EXPECT_EQ(DeleteMessage(1), 1) << VPErrorText;
         lstrcpy(WhoIAm, "bob");
       },
       [](const Bytes &, const Bytes &second) { return second; }},
  };
  for (const Case &c : cases) {
    std::filesystem::remove(Path("carol.vp"));
    Deliver("carol", "one", "first");
    Bytes first = ReadBytes("carol.vp");
    Deliver("carol", "two", "second");
    Bytes both = ReadBytes("carol.vp");
    Bytes second(both.begin() + (long)first.size(), both.end());
    PlayReplacedMailbox();
    c.run();
    FileResetSyscalls();
    EXPECT_EQ(g_Replaced.nOpens, 2) << c.lpWhat << ": the replaced file's handle was opened again";
    Bytes after = ReadBytes("carol.vp"), want = c.expected(both, second);
    EXPECT_EQ(after.size(), want.size()) << c.lpWhat;
    EXPECT_TRUE(after == want) << c.lpWhat << ": every message the server had is there, changed only as asked";
  }
}

TEST_F(StoreTest, ReleasedLockThatAStaleCacheStillShowsIsTaken) {
  g_CacheHoldsLock = true;
  FileSyscalls.open = StaleCacheOpen;
  EXPECT_EQ(LockMailbox("carol", 1), 1) << VPErrorText;
  FileResetSyscalls();
  EXPECT_TRUE(questions.empty());
  Bytes lock = ReadBytes("carol.lck");
  EXPECT_EQ(Bytes(lock.begin(), lock.begin() + 4), (Bytes{'b', 'o', 'b', 0}));
  EXPECT_EQ(UnlockUser("carol"), 1);
}

TEST_F(StoreTest, LockReportedAsPermissionDeniedIsBusyNotBroken) {
  WriteStaleLock("carol.lck");
  FileSyscalls.open = SftpExclusiveOpen;
  answer = IDNO;
  EXPECT_EQ(LockMailbox("carol", 1), 0);
  FileResetSyscalls();
  ASSERT_EQ(questions.size(), 1u) << "a taken lock leads to the force question: " << VPErrorText;
  EXPECT_TRUE(AskedToForce(0, "carol")) << questions[0];
  EXPECT_EQ(ReadBytes("carol.lck"), (Bytes{'x', 0}));

  // The same answer for a free mailbox is a real refusal and says so.
  FileSyscalls.open = [](const char *path, int flags, int mode) {
    if (flags & O_EXCL) {
      errno = EPERM;
      return -1;
    }
    return open(path, flags, mode);
  };
  EXPECT_EQ(LockMailbox("dave", 1), 0);
  FileResetSyscalls();
  EXPECT_EQ(questions.size(), 1u) << "no question for a lock that cannot be made";
  EXPECT_NE(std::string(VPErrorText).find("cannot create lock file"), std::string::npos) << VPErrorText;
  EXPECT_NE(std::string(VPErrorText).find(strerror(EPERM)), std::string::npos) << VPErrorText;
}

TEST_F(StoreTest, LockNameTakenByAFifoNeverHangs) {
  ASSERT_EQ(mkfifo(Path("carol.lck").c_str(), 0644), 0);
  EXPECT_EQ(LockMailbox("carol", 0), 0);
  EXPECT_NE(std::string(VPErrorText).find("carol.lck is not a lock file"), std::string::npos) << VPErrorText;
  EXPECT_TRUE(Exists("carol.lck"));
}

// A share that calls the mailbox missing (a stale negative entry) while it
// is there: the delivery must append, not start the mailbox anew.
TEST_F(StoreTest, DeliveryNeverEmptiesAMailboxTheShareCallsMissing) {
  Deliver("carol", "one", "first");
  Deliver("carol", "two", "second");
  Bytes before = ReadBytes("carol.vp");
  FileSyscalls.access = [](const char *path) -> int {
    size_t n = strlen(path);
    if (n > 3 && strcmp(path + n - 3, ".vp") == 0) {
      errno = ENOENT;
      return -1;
    }
    struct stat st;
    return lstat(path, &st);
  };
  Deliver("carol", "three", "third");
  FileResetSyscalls();
  Bytes after = ReadBytes("carol.vp");
  ASSERT_EQ(after.size(), before.size() + RECORD_FIXED_SIZE + strlen("third") + 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the earlier messages are kept";
}

// Agreeing to break a lock that cannot be removed (the share refuses the
// rename) says why it stayed, rather than only that it did.
TEST_F(StoreTest, BreakingALockThatCannotBeDeletedSaysWhy) {
  WriteStaleLock("carol.lck");
  answer = IDYES;
  FileSyscalls.rename = [](const char *, const char *) -> int {
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(LockMailbox("carol", 1), 0);
  FileResetSyscalls();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(std::string(VPErrorText), std::string("mailbox carol.vp stayed locked: cannot delete carol.lck: ") + strerror(EACCES));
  EXPECT_EQ(VPFailure, VPFAIL_OTHER);
  answer = IDNO;
  VPClearFailure();
  EXPECT_EQ(LockMailbox("carol", 1), 0);
  EXPECT_EQ(std::string(VPErrorText), "the mailbox stayed locked") << "declined: nothing more to say";
  EXPECT_EQ(VPFailure, VPFAIL_DECLINED) << "the front end can tell a No from a failure";
}

// A share that does not keep an exclusive create exclusive (an SMB client
// that ignores it) could let two stations take one lock: deliveries and
// deletes there refuse, saying why, and the share check says so.
TEST_F(StoreTest, ShareThatIgnoresExclusiveCreateIsRefused) {
  Bytes before = Record("alice", "carol", "one", "first");
  WriteBytes("carol.vp", before);
  FileSyscalls.open = [](const char *path, int flags, int mode) { return open(path, flags & ~O_EXCL, mode); };
  SHARECHECK check;
  EXPECT_EQ(VPCheckShare(dir.c_str(), "bob", &check), 0);
  EXPECT_EQ(check.iError, 0);
  EXPECT_TRUE(check.bRenameSeen && check.bAppendSeen);
  Compose("alice", "two", "second");
  lstrcpy(MasterMailMsg.recipient, "carol");
  EXPECT_EQ(AppendMessage(), 0);
  EXPECT_NE(std::string(VPErrorText).find("does not keep an exclusive create exclusive"), std::string::npos)
      << VPErrorText;
  lstrcpy(WhoIAm, "carol");
  EXPECT_EQ(DeleteMessage(1), 0);
  FileResetSyscalls();
  EXPECT_EQ(ReadBytes("carol.vp"), before);
  EXPECT_FALSE(Exists("carol.lck"));
}
