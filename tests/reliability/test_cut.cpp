// Deliveries after a station died half-way through writing a record: the
// cut record is cut back wherever the cut fell, and the next delivery reads
// back; a mailbox that ends with a whole record is never cut.
#include <cstring>

#include "fixture.h"
#include "mailfile.h"

namespace {

// The messages the store's reader finds in bob's mailbox, by title.
std::vector<std::string> Titles() {
  std::vector<std::string> titles;
  char szPath[OFS_MAXPATHNAME];
  if (!VPBuildPath(szPath, "bob", "vp")) return titles;
  for (const StoredMessage &r : ReadMailboxFile(szPath)) titles.push_back(r.msg.title);
  return titles;
}

}  // namespace

// Every cut of a record whose title ends in byte 16: behind that byte the
// title's padding holds the six bytes of an end field, so the file can end
// in what looks like the end of a record when it is not.
TEST_F(StoreTest, CutRecordIsCutBackWhereverTheCutFalls) {
  Bytes whole = Record("alice", "bob", "one", "first");
  Bytes more = Record("carol", "bob", "two", "second");
  whole.insert(whole.end(), more.begin(), more.end());
  Bytes victim = Record("dave", "bob", "odd\x10", std::string(300, 'v'));
  for (size_t cut = 1; cut < victim.size(); cut++) {
    Bytes box = whole;
    box.insert(box.end(), victim.begin(), victim.begin() + (long)cut);
    WriteBytes("bob.vp", box);
    Deliver("bob", "later", "still readable");
    ASSERT_EQ(Titles(), (std::vector<std::string>{"one", "two", "later"})) << "cut after " << cut << " bytes";
    Bytes after = ReadBytes("bob.vp");
    ASSERT_EQ(after.size(), whole.size() + RECORD_FIXED_SIZE + strlen("still readable") + 1) << cut;
  }
}

// Whole records of every kind the store reads are left alone: texts of any
// length up to the largest, a title ending in byte 16, and a record with a
// field of a tag the writer never writes.
TEST_F(StoreTest, MailboxEndingWithAWholeRecordIsNeverCut) {
  Bytes extra = Record("eve", "bob", "extra", "x");
  Bytes skipped;
  PutField(skipped, 20, 3, {1, 2, 3});
  extra.insert(extra.begin() + 8, skipped.begin(), skipped.end());
  std::vector<Bytes> lasts = {Record("dave", "bob", "odd\x10", "t"), Record("dave", "bob", "empty", ""),
                              Record("dave", "bob", "full", std::string(TEXT_BUFFER_SIZE - 1, 'f')), extra};
  for (const Bytes &last : lasts) {
    Bytes box = Record("alice", "bob", "one", "first");
    box.insert(box.end(), last.begin(), last.end());
    WriteBytes("bob.vp", box);
    Deliver("bob", "later", "x");
    Bytes after = ReadBytes("bob.vp");
    ASSERT_EQ(after.size(), box.size() + RECORD_FIXED_SIZE + 2);
    EXPECT_TRUE(std::equal(box.begin(), box.end(), after.begin()));
    EXPECT_EQ(Titles().size(), 3u);
  }
}
