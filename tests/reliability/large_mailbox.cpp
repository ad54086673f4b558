// A mailbox past 4 GiB: listed, its last message fetched and marked read, a
// message delivered to it and one deleted, with the results of a small one.
// Most of the file is one run of records whose texts are zeros, written as
// holes, so it costs little disk until the delete writes its copy; the test
// is skipped where the disk has not room for the mailbox and that copy.
#include <filesystem>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "fixture.h"
#include "mailfile.h"

namespace {

const long long TARGET_SIZE = 4500LL * 1000 * 1000;          // past 4 GiB (4,294,967,296)
const unsigned long long ROOM_NEEDED = 12ULL * 1000 * 1000 * 1000;  // the mailbox, the delete's copy, and slack

// Writes the records of rec at off with its text left a hole: the head and
// the end field only. Returns the next offset.
long long WriteSparseRecord(int fd, long long off, const Bytes &rec) {
  const size_t HEAD = RECORD_HEAD_SIZE + FIELD_HEADER_SIZE, END = FIELD_HEADER_SIZE;
  EXPECT_EQ(pwrite(fd, rec.data(), HEAD, off), (ssize_t)HEAD);
  EXPECT_EQ(pwrite(fd, rec.data() + rec.size() - END, END, off + (long long)rec.size() - (long long)END), (ssize_t)END);
  return off + (long long)rec.size();
}

}  // namespace

class LargeMailboxTest : public StoreTest {};

TEST_F(LargeMailboxTest, PastFourGibibytesBehavesAsASmallOne) {
  struct statvfs fs;
  ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
  if ((unsigned long long)fs.f_bavail * fs.f_frsize < ROOM_NEEDED) GTEST_SKIP() << "not enough free disk for 2 x 4.5 GB";
  std::string zeros(TEXT_BUFFER_SIZE - 1, '\0');  // the largest text the writer makes, all zeros
  Bytes first = Record("alice", "bob", "first", zeros), bulk = Record("carol", "bob", "bulk", zeros),
        last = Record("dave", "bob", "last", zeros);
  int fd = open(Path("bob.vp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  long long off = WriteSparseRecord(fd, 0, first);
  long n = 1;
  while (off + (long long)(bulk.size() + last.size()) < TARGET_SIZE) off = WriteSparseRecord(fd, off, bulk), n++;
  off = WriteSparseRecord(fd, off, last), n++;
  ASSERT_EQ(close(fd), 0);
  ASSERT_GT(off, 4294967296LL);

  // Listed whole, numbered as a small one.
  RECORDWALK walk;
  std::vector<StoredMessage> box = ReadMailboxFile(Path("bob.vp"), &walk);
  ASSERT_EQ((long)box.size(), n);
  EXPECT_EQ(walk.nDamaged, 0);
  EXPECT_EQ(walk.lRecordStart, off - (long long)last.size()) << "positions past 4 GiB, not wrapped";

  // The last message fetched and marked read: its state rewritten in place.
  ASSERT_EQ(ReadMessage(n), 1) << VPErrorText;
  EXPECT_STREQ(MasterMailMsg.title, "last");
  box = ReadMailboxFile(Path("bob.vp"));
  ASSERT_EQ((long)box.size(), n);
  EXPECT_EQ(box.back().msg.state, STATE_READ);
  EXPECT_EQ(box[box.size() - 2].msg.state, STATE_NEW);

  // A delivery lands at the true end.
  Deliver("bob", "behind", "after 4 GiB");
  box = ReadMailboxFile(Path("bob.vp"));
  ASSERT_EQ((long)box.size(), n + 1);
  EXPECT_STREQ(box.back().msg.title, "behind");
  EXPECT_EQ(box.back().text, std::string("after 4 GiB") + '\0');

  // A delete rewrites it all without the first message.
  ASSERT_EQ(DeleteMessage(1), 1) << VPErrorText;
  box = ReadMailboxFile(Path("bob.vp"), &walk);
  ASSERT_EQ((long)box.size(), n);
  EXPECT_STREQ(box.front().msg.title, "bulk");
  EXPECT_STREQ(box.back().msg.title, "behind");
  EXPECT_EQ(walk.nDamaged, 0);
  for (const auto &e : std::filesystem::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("bob.tmp", 0), 0u) << "scratch copy left: " << e.path();
}
