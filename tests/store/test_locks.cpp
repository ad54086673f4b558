// Mail directory paths and the lock protocol, including processes racing for
// one mailbox.
#include "platform/system/seams.h"
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

TEST_F(StoreTest, PathsAreBuiltInTheMailDirectory) {
  char path[OFS_MAXPATHNAME];
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, "F:\\MAIL");
  ASSERT_TRUE(VPBuildPath(path, "alice", "lck"));
  EXPECT_STREQ(path, "F:\\MAIL\\alice.lck");
  EXPECT_EQ(OpenVPFile("alice", "lck", OF_CREATE), HFILE_ERROR) << "a drive letter is unreachable here";

  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, nullptr);  // no key: the current directory
  char cwd[OFS_MAXPATHNAME];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_TRUE(VPBuildPath(path, "alice", "vp"));
  EXPECT_EQ(std::string(path), std::string(cwd) + "\\alice.vp");

  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, std::string(120, 'd').c_str());
  EXPECT_FALSE(VPBuildPath(path, "alice", "vp")) << "a path that does not fit is refused, not cut";
  EXPECT_FALSE(VPBuildPath(path, "../x", "vp")) << "only user names are base names";
}

TEST_F(StoreTest, LockFileHoldsTheLockersNameAndGoesAwayOnUnlock) {
  EXPECT_EQ(UnlockUser("carol"), 0) << "nothing to release";
  ASSERT_EQ(LockUser("carol"), 1);
  Bytes expected = ReadBytes("carol.lck");
  ASSERT_GT(expected.size(), 4u);
  EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 4), (Bytes{'b', 'o', 'b', 0})) << "the name comes first";
  EXPECT_EQ(expected.back(), 0) << "then the token and its zero";
  EXPECT_EQ(IsUserLocked("carol"), 1);
  struct stat st;
  ASSERT_EQ(stat(Path("carol.lck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u) << "the group may break and read it, whatever the umask";

  lstrcpy(WhoIAm, "dave");
  EXPECT_EQ(LockUser("carol"), 0);
  EXPECT_EQ(ReadBytes("carol.lck"), expected) << "a second attempt leaves the lock untouched";

  EXPECT_EQ(UnlockUser("carol"), 1);
  EXPECT_FALSE(Exists("carol.lck"));
  EXPECT_EQ(IsUserLocked("carol"), 0);
}

TEST_F(StoreTest, StaleLockAsksToForceOnlyWhereForcingIsAllowed) {
  WriteStaleLock("bob.lck", {'d', 'a', 'v', 'e', 0});
  EXPECT_EQ(LockMailbox("bob", 0), 0);
  EXPECT_TRUE(questions.empty()) << "the list refresh gives up silently";
  EXPECT_NE(std::string(VPErrorText).find("bob.vp"), std::string::npos);

  answer = IDNO;
  EXPECT_EQ(LockMailbox("bob", 1), 0);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(AskedToForce(0, "bob")) << questions[0];
  EXPECT_NE(questions[0].find("locked by dave (file of root's account) since"), std::string::npos)
      << "says who holds it, and that another account made the file: " << questions[0];
  EXPECT_NE(questions[0].find("not been renewed for 60 minutes"), std::string::npos) << "and how old it is: " << questions[0];
  EXPECT_TRUE(Exists("bob.lck")) << "declined: the lock stays";

  answer = IDYES;
  ASSERT_EQ(LockMailbox("bob", 1), 1);
  Bytes lock = ReadBytes("bob.lck");
  EXPECT_EQ(Bytes(lock.begin(), lock.begin() + 4), (Bytes{'b', 'o', 'b', 0})) << "the broken lock is taken anew";
  EXPECT_EQ(UnlockUser("bob"), 1);
}

TEST_F(StoreTest, DeliveryThroughAStaleLock) {
  WriteStaleLock("carol.lck");
  Compose("alice", "t", "x");
  lstrcpy(MasterMailMsg.recipient, "carol");
  answer = IDNO;
  EXPECT_EQ(AppendMessage(), 0);
  EXPECT_FALSE(Exists("carol.vp"));
  EXPECT_EQ(std::string(VPErrorText).rfind("carol did not receive the message", 0), 0u) << VPErrorText;
  answer = IDYES;
  EXPECT_EQ(AppendMessage(), 1);
  EXPECT_FALSE(Exists("carol.lck"));
  EXPECT_EQ(ReadBytes("carol.vp").size(), RECORD_FIXED_SIZE + 2u);
}

TEST_F(StoreTest, UnreachableDirectoryFailsAtOnceWithoutAQuestion) {
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, (dir + "/missing").c_str());
  EXPECT_EQ(LockMailbox("bob", 1), 0);
  EXPECT_TRUE(questions.empty());
  EXPECT_NE(std::string(VPErrorText).find("cannot create lock file"), std::string::npos) << VPErrorText;
  EXPECT_EQ(IsUserLocked("bob"), 0);
  EXPECT_EQ(UnlockUser("bob"), 0);
}

// Something planted at the lock's name that no station makes (a link, a
// FIFO, a directory) stops the operation at once with its name, asks
// nothing and is left where it is.
TEST_F(StoreTest, LockNameThatIsNoLockFileStopsAtOnce) {
  struct Case {
    const char *name;
    int (*plant)(const std::string &path, const std::string &target);
    const char *reason;
  } cases[] = {
      {"directory", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0755); }, "it is a directory"},
      {"FIFO", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0644); }, "it is a FIFO"},
      {"symbolic link", [](const std::string &p, const std::string &t) { return symlink(t.c_str(), p.c_str()); },
       "it is a symbolic link"},
  };
  WriteBytes("precious", {'p'});
  answer = IDYES;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string lock = Path("bob.lck");
    std::filesystem::remove_all(lock);
    ASSERT_EQ(c.plant(lock, Path("precious")), 0);
    for (BOOL mayForce : {0, 1}) {
      EXPECT_EQ(LockMailbox("bob", mayForce), 0);
      EXPECT_EQ(std::string(VPErrorText), std::string("mailbox bob.vp cannot be locked: bob.lck is not a lock file: ") + c.reason);
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(Exists("bob.lck"));
    EXPECT_EQ(ReadBytes("precious"), (Bytes{'p'}));
  }
}

// Many processes take and release one lock as fast as they can; each holder
// checks that it is alone by creating a marker no other holder may have.
TEST_F(StoreTest, RacingProcessesNeverHoldALockTogether) {
  const int kProcs = 6, kRounds = 300;
  std::string marker = Path("holder");
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; p++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int violations = 0;
      for (int i = 0; i < kRounds; i++) {
        while (!LockUser("bob")) {
        }
        int fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) violations++;
        else close(fd), unlink(marker.c_str());
        UnlockUser("bob");
      }
      _exit(violations ? 1 : 0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "two holders at once";
  }
  EXPECT_FALSE(Exists("bob.lck"));
}

// Another station broke our lock while we stood still and took its own: our
// delivery then writes nothing, and our release leaves the other lock alone.
TEST_F(StoreTest, LockTakenOverWhileHeldCommitsNothingAndIsLeftAlone) {
  Deliver("carol", "one", "first");
  Bytes before = ReadBytes("carol.vp");
  static std::string s_lock;
  s_lock = Path("carol.lck");
  // The other station acts when this one opens the mailbox: after the lock
  // was taken, before anything is written.
  FileSyscalls.open = [](const char *path, int flags, int mode) {
    std::string p = path;
    if (p.size() > 3 && p.compare(p.size() - 3, 3, ".vp") == 0 && access(s_lock.c_str(), F_OK) == 0) {
      rename(s_lock.c_str(), (s_lock + "-broken").c_str());
      int fd = open(s_lock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0660);
      if (fd >= 0 && write(fd, "dave\0other", 10) == 10) close(fd);
    }
    return open(path, flags, mode);
  };
  Compose("alice", "two", "second");
  lstrcpy(MasterMailMsg.recipient, "carol");
  EXPECT_EQ(AppendMessage(), 0);
  FileResetSyscalls();
  EXPECT_EQ(std::string(VPErrorText), "carol did not receive the message: the lock of carol.vp was taken over by another station");
  EXPECT_EQ(ReadBytes("carol.vp"), before);
  EXPECT_EQ(ReadBytes("carol.lck"), (Bytes{'d', 'a', 'v', 'e', 0, 'o', 't', 'h', 'e', 'r'})) << "the other lock stays";
}

// A holder renews its lock while it works, by rewriting its bytes, so that
// the server stamps it anew; a lock it no longer holds it leaves as it is.
TEST_F(StoreTest, HeldLockIsRenewedWhileTheWorkGoesOn) {
  VPLockSettings.iStaleSeconds = 1;  // renewed every 1/6 s
  ASSERT_EQ(LockMailbox("bob", 1), 1);
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, Path("bob.lck").c_str(), old, 0);
  usleep(300 * 1000);
  VPKeepLockAlive();
  struct stat st;
  ASSERT_EQ(stat(Path("bob.lck").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, time(NULL) - 10) << "renewed";
  EXPECT_EQ(UnlockUser("bob"), 1);
}

// A Setup that changes the mail directory while an operation runs (from a
// dialog's message loop) must not split the operation across two
// directories: the lock, the mailbox, the scratch file and the release all
// stay in the directory the operation began in.
TEST_F(StoreTest, OneOperationUsesOneMailDirectory) {
  Deliver("bob", "one", "first");
  Deliver("bob", "two", "second");
  static std::string s_other;
  s_other = Path("other");
  ASSERT_EQ(mkdir(s_other.c_str(), 0700), 0);
  FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, s_other.c_str());  // Setup, mid-way
    return pwrite(fd, p, n, off);
  };
  EXPECT_EQ(DeleteMessage(1), 1) << VPErrorText;
  FileResetSyscalls();
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, dir.c_str());
  EXPECT_EQ(ReadBytes("bob.vp"), Record("alice", "bob", "two", "second"));
  EXPECT_FALSE(Exists("bob.lck"));
  EXPECT_TRUE(std::filesystem::is_empty(s_other)) << "nothing was written in the other directory";
}

// Setup's check: a relative directory is taken as the absolute path it names
// now, and a directory that takes no file is refused with the dialog's words.
TEST_F(StoreTest, SetupTakesADirectoryAsTheAbsolutePathItNames) {
  char szCwd[OFS_MAXPATHNAME], szAbsolute[OFS_MAXPATHNAME], szMissing[OFS_MAXPATHNAME], szWhy[256], szNoWhy[256];
  ASSERT_NE(getcwd(szCwd, sizeof szCwd), nullptr);
  ASSERT_EQ(mkdir(Path("rel").c_str(), 0700), 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  BOOL bGood = VPCheckMailDirectory("rel", "bob", szAbsolute, szNoWhy, sizeof szNoWhy);
  BOOL bMissing = VPCheckMailDirectory("missing", "bob", szMissing, szWhy, sizeof szWhy);
  ASSERT_EQ(chdir(szCwd), 0);
  EXPECT_TRUE(bGood) << szNoWhy;
  EXPECT_EQ(std::string(szAbsolute), dir + "/rel");
  EXPECT_FALSE(bMissing);
  EXPECT_EQ(std::string(szWhy), "Bad mail directory path. " + dir + "/missing does not exist.");
  EXPECT_TRUE(std::filesystem::is_empty(Path("rel"))) << "the probe is removed";
}
