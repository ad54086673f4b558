// Mail directory paths and the lock protocol, including processes racing for
// one mailbox.
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  Bytes expected = {'b', 'o', 'b', 0};
  EXPECT_EQ(ReadBytes("carol.lck"), expected);
  EXPECT_EQ(IsUserLocked("carol"), 1);

  lstrcpy(WhoIAm, "dave");
  EXPECT_EQ(LockUser("carol"), 0);
  EXPECT_EQ(ReadBytes("carol.lck"), expected) << "a second attempt leaves the lock untouched";

  EXPECT_EQ(UnlockUser("carol"), 1);
  EXPECT_FALSE(Exists("carol.lck"));
  EXPECT_EQ(IsUserLocked("carol"), 0);
}

TEST_F(StoreTest, StaleLockAsksToForceOnlyWhereForcingIsAllowed) {
  WriteBytes("bob.lck", {'x', 0});
  EXPECT_EQ(LockMailbox("bob", 0), 0);
  EXPECT_TRUE(questions.empty()) << "the list refresh gives up silently";
  EXPECT_NE(std::string(VPErrorText).find("bob.vp"), std::string::npos);

  answer = IDNO;
  EXPECT_EQ(LockMailbox("bob", 1), 0);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "File bob.VP is locked. Force an Unlock?");
  EXPECT_TRUE(Exists("bob.lck")) << "declined: the lock stays";

  answer = IDYES;
  ASSERT_EQ(LockMailbox("bob", 1), 1);
  Bytes mine = {'b', 'o', 'b', 0};
  EXPECT_EQ(ReadBytes("bob.lck"), mine) << "the broken lock is taken anew";
  EXPECT_EQ(UnlockUser("bob"), 1);
}

TEST_F(StoreTest, DeliveryThroughAStaleLock) {
  WriteBytes("carol.lck", {'x', 0});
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

TEST_F(StoreTest, LockFileThatIsADirectoryIsNeverTakenOrRemoved) {
  ASSERT_EQ(mkdir(Path("bob.lck").c_str(), 0755), 0);
  answer = IDYES;
  EXPECT_EQ(LockMailbox("bob", 1), 0);
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_NE(std::string(VPErrorText).find("stayed locked"), std::string::npos) << VPErrorText;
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
