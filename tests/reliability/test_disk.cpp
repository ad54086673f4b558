// A mail directory on a real small disk that fills up (a 64 KiB tmpfs), and
// one that is read-only (a read-only bind mount: the tests run as root, for
// whom permissions do not stop a write). Each is skipped, saying why, where
// mounting is not permitted.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "mailfile.h"

namespace {

#define SMALL_DISK_OPTIONS "size=64k"
#define PAGE 4096  // tmpfs gives out space a page at a time

std::string Contains(const char *lpWhat) { return std::string("\"") + VPErrorText + "\" names " + lpWhat; }

// A test whose mail directory is a mount of its own below the fixture's directory.
class MountedDirTest : public StoreTest {
 protected:
  std::string mnt;  // the mount point, the mail directory of the test
  bool mounted = false;

  void UseMount() {
    mnt = dir + "/mnt";
    mkdir(mnt.c_str(), 0755);
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, mnt.c_str());
  }
  void TearDown() override {
    if (mounted) umount2(mnt.c_str(), MNT_DETACH);
    StoreTest::TearDown();
  }
  std::string In(const char *name) const { return mnt + "/" + name; }
  Bytes Box() const {
    std::ifstream f(In("bob.vp"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Lists bob's mailbox as the list refresh does; -1 when it gave up.
  int ListCount() {
    if (!LockMailbox("bob", 0)) return -1;
    HFILE h = OpenVPFile("bob", "vp", OF_READ);
    int n = h == HFILE_ERROR ? 0 : (int)ReadRecords(h).size();
    if (h != HFILE_ERROR) _lclose(h);
    UnlockUser("bob");
    return n;
  }
  void ExpectNoLockOrScratch() {
    struct stat st;
    EXPECT_NE(lstat(In("bob.lck").c_str(), &st), 0) << "lock left";
    for (const auto &e : std::filesystem::directory_iterator(mnt))
      EXPECT_NE(e.path().filename().string().rfind("bob.tmp", 0), 0u) << "scratch file left: " << e.path();
  }
};

class FullDiskTest : public MountedDirTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    UseMount();
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, SMALL_DISK_OPTIONS) != 0)
      GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << strerror(errno);
    mounted = true;
  }
  // Fills the disk, then frees lFree bytes of it again.
  void FillLeaving(off_t lFree) {
    int fd = open(In("filler").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    char page[PAGE];
    memset(page, 'f', sizeof page);
    off_t size = 0;
    ssize_t w;
    while ((w = write(fd, page, sizeof page)) > 0) size += w;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_GE(size, lFree);
    ASSERT_EQ(ftruncate(fd, size - lFree), 0);
    close(fd);
  }
};

}  // namespace

TEST_F(FullDiskTest, DeliveryThatRunsOutOfSpaceLeavesTheMailboxAsItWas) {
  Deliver("bob", "one", std::string(1000, 'a'));
  Deliver("bob", "two", std::string(1000, 'b'));
  FillLeaving(2 * PAGE);  // a page for the lock, one for part of the record
  Bytes before = Box();
  Compose("alice", "big", std::string(12000, 'c'));
  lstrcpy(MasterMailMsg.recipient, "bob");
  EXPECT_EQ(AppendMessage(), 0);
  EXPECT_EQ(Box(), before) << "cut back to its former size";
  EXPECT_EQ(std::string(VPErrorText).rfind("bob did not receive the message: cannot write bob.vp", 0), 0u)
      << Contains("the recipient and the mailbox");
  EXPECT_NE(std::string(VPErrorText).find(strerror(ENOSPC)), std::string::npos) << Contains("the cause");
  ExpectNoLockOrScratch();

  Deliver("bob", "small", "fits");  // what fits still goes in, and reads back
  EXPECT_EQ(ListCount(), 3);
}

TEST_F(FullDiskTest, OwnerStillReadsAFullMailDirectoryAndNothingChanges) {
  Deliver("bob", "one", "first");
  Deliver("bob", "two", "second");
  FillLeaving(0);
  EXPECT_EQ(ListCount(), 2) << "listing needs no space: " << VPErrorText;
  ASSERT_EQ(ReadMessage(2), 1) << VPErrorText;
  EXPECT_STREQ(MasterMailMsg.title, "two");
  Bytes before = Box();

  EXPECT_EQ(DeleteMessage(1), 0);
  EXPECT_NE(std::string(VPErrorText).find("cannot write bob.tmp"), std::string::npos) << Contains("the scratch file");
  EXPECT_NE(std::string(VPErrorText).find(strerror(ENOSPC)), std::string::npos) << Contains("the cause");
  EXPECT_EQ(Box(), before);
  ExpectNoLockOrScratch();

  Compose("alice", "three", std::string(5000, 't'));
  lstrcpy(MasterMailMsg.recipient, "bob");
  EXPECT_EQ(AppendMessage(), 0);
  EXPECT_EQ(std::string(VPErrorText).rfind("bob did not receive the message", 0), 0u) << VPErrorText;
  EXPECT_EQ(Box(), before);
  ExpectNoLockOrScratch();
}

class ReadOnlyDirTest : public MountedDirTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Deliver("bob", "one", "first");  // in the fixture's directory, which the mount then shows read-only
    UseMount();
    if (mount(dir.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "bind mounts are not permitted here: " << strerror(errno);
    mounted = true;
    if (mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "a read-only remount is not permitted here: " << strerror(errno);
  }
};

TEST_F(ReadOnlyDirTest, EveryOperationSaysTheDirectoryIsReadOnlyAndAsksNothing) {
  Bytes before = Box();
  const char *lpReadOnly = strerror(EROFS);
  Compose("alice", "t", "x");
  lstrcpy(MasterMailMsg.recipient, "bob");
  EXPECT_EQ(AppendMessage(), 0);
  EXPECT_EQ(std::string(VPErrorText).rfind("bob did not receive the message: cannot create lock file", 0), 0u)
      << VPErrorText;
  EXPECT_NE(std::string(VPErrorText).find(lpReadOnly), std::string::npos) << VPErrorText;
  EXPECT_EQ(ListCount(), -1);
  EXPECT_NE(std::string(VPErrorText).find(lpReadOnly), std::string::npos) << VPErrorText;
  EXPECT_EQ(ReadMessage(1), 0);
  EXPECT_NE(std::string(VPErrorText).find(lpReadOnly), std::string::npos) << VPErrorText;
  EXPECT_EQ(DeleteMessage(1), 0);
  EXPECT_NE(std::string(VPErrorText).find(lpReadOnly), std::string::npos) << VPErrorText;
  EXPECT_TRUE(questions.empty()) << "nothing to force: the lock cannot be made at all";
  EXPECT_EQ(Box(), before);
}
