// What a network share answers differently from a local disk, played through
// the file layer's system-call seam: answers from a stale cache, "exists"
// reported as another error, and a lock name taken by something that is no
// plain file. The real share (sshfs) runs in sshfs_test.sh.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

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
