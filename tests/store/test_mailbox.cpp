// Mailbox operations on small fixture mailboxes: delivery, fetch, delete,
// their end states on disk, and failed writes.
#include "platform/system/seams.h"
#include "fixture.h"
#include "mailfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

class MailboxTest : public StoreTest {
 protected:
  // bob's mailbox with three messages; the second already read.
  void ThreeMessages() {
    Bytes b = Record("alice", "bob", "one", "first");
    Bytes m2 = Record("carol", "bob", "two", "second", STATE_READ);
    Bytes m3 = Record("dave", "bob", "three", "third");
    b.insert(b.end(), m2.begin(), m2.end());
    b.insert(b.end(), m3.begin(), m3.end());
    WriteBytes("bob.vp", b);
  }
  std::vector<MailMsg> List(const char *user = "bob") {
    std::vector<MailMsg> out;
    for (const StoredMessage &r : ReadMailboxFile(Path(std::string(user) + ".vp"))) out.push_back(r.msg);
    return out;
  }
  // No lock, and no scratch copy under any name of its own.
  void ExpectNoScratchFiles() {
    EXPECT_FALSE(Exists("bob.lck"));
    for (const auto &e : std::filesystem::directory_iterator(dir))
      EXPECT_NE(e.path().filename().string().rfind("bob.tmp", 0), 0u) << e.path();
  }
};

TEST_F(MailboxTest, DeliveryCreatesThenAppendsLeavingEarlierRecordsUntouched) {
  Deliver("carol", "first", "hello");
  EXPECT_EQ(ReadBytes("carol.vp"), Record("alice", "carol", "first", "hello"));
  Bytes before = ReadBytes("carol.vp");
  Deliver("carol", "second", "again");
  Bytes after = ReadBytes("carol.vp");
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_FALSE(Exists("carol.lck"));
}

TEST_F(MailboxTest, DeliveryKeepsTheMessageAsComposed) {
  Compose("alice", "t", "x", 1234);
  MasterMailMsg.state = STATE_READ;  // a forward sets the state itself; delivery does not touch it
  lstrcpy(MasterMailMsg.recipient, "bob");
  ASSERT_EQ(AppendMessage(), 1);
  auto msgs = List();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].state, STATE_READ);
  EXPECT_EQ(msgs[0].sendTime, 1234);
  EXPECT_STREQ(msgs[0].sender, "alice");
}

TEST_F(MailboxTest, DeliveryCutsATailLeftByADeadStation) {
  ThreeMessages();
  Bytes whole = ReadBytes("bob.vp");
  Bytes broken = whole;
  Bytes half = Record("eve", "bob", "cut", std::string(300, 'c'));
  broken.insert(broken.end(), half.begin(), half.begin() + 250);
  WriteBytes("bob.vp", broken);
  Deliver("bob", "later", "still readable");
  auto msgs = List();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_STREQ(msgs[3].title, "later");
  Bytes after = ReadBytes("bob.vp");
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), after.begin()));
  EXPECT_EQ(after.size(), whole.size() + RECORD_FIXED_SIZE + strlen("still readable") + 1);
}

TEST_F(MailboxTest, FailedWriteLeavesTheMailboxAsItWasAndSaysWho) {
  ThreeMessages();
  Bytes before = ReadBytes("bob.vp");
  for (int err : {ENOSPC, EIO}) {
    static int injected;
    injected = err;
    static bool partDone;
    partDone = false;
    // The lock file still gets written; half of the record reaches the disk,
    // then the write fails.
    FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
      if (n < 16) return pwrite(fd, p, n, off);
      if (!partDone) {
        partDone = true;
        return pwrite(fd, p, n / 2, off);
      }
      errno = injected;
      return -1;
    };
    Compose("alice", "t", std::string(5000, 'w'));
    lstrcpy(MasterMailMsg.recipient, "bob");
    EXPECT_EQ(AppendMessage(), 0);
    FileResetSyscalls();
    EXPECT_EQ(ReadBytes("bob.vp"), before) << strerror(err);
    EXPECT_EQ(std::string(VPErrorText).rfind("bob did not receive the message", 0), 0u) << VPErrorText;
    EXPECT_NE(std::string(VPErrorText).find(strerror(err)), std::string::npos) << VPErrorText;
    ExpectNoScratchFiles();
  }
}

// A delivery says what is true of the mailbox: a record that was made
// durable is delivered, whatever fails after (a close); one that could not
// be made durable is cut back off and not delivered; and one that could be
// neither made durable nor cut off stands in the mailbox, so it counts as
// delivered, with a warning. Sending again after a false "not delivered"
// would make a second copy.
TEST_F(MailboxTest, DeliveryReportsWhatTheMailboxHolds) {
  static int mailboxFd;
  static struct {
    bool fsyncFails, truncateFails, closeFails;
  } fault;
  const struct {
    const char *name;
    bool fsyncFails, truncateFails, closeFails;
    BOOL delivered;
    const char *said;  // in VPErrorText when not delivered, in VPWarningText when delivered
  } cases[] = {
      {"the close fails after a good commit", false, false, true, 1, "bob received the message, but closing bob.vp"},
      {"the commit fails", true, false, false, 0, "bob did not receive the message"},
      {"the commit and the cut fail", true, true, false, 1, "bob received the message, but it may not be on disk yet"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ThreeMessages();
    Bytes before = ReadBytes("bob.vp");
    fault = {c.fsyncFails, c.truncateFails, c.closeFails};
    mailboxFd = -1;
    FileSyscalls.open = [](const char *path, int flags, int mode) -> int {
      int fd = open(path, flags, mode);
      if (std::string(path).ends_with("/bob.vp") && (flags & O_ACCMODE) != O_RDONLY) mailboxFd = fd;
      return fd;
    };
    FileSyscalls.fsync = [](int fd) -> int {
      if (fd == mailboxFd && fault.fsyncFails) return errno = EIO, -1;
      return fsync(fd);
    };
    FileSyscalls.ftruncate = [](int fd, off_t size) -> int {
      if (fd == mailboxFd && fault.truncateFails) return errno = EIO, -1;
      return ftruncate(fd, size);
    };
    FileSyscalls.close = [](int fd) -> int {
      int r = close(fd);
      if (fd == mailboxFd && fault.closeFails) return errno = EIO, -1;
      return r;
    };
    Compose("alice", "four", "the fourth");
    lstrcpy(MasterMailMsg.recipient, "bob");
    BOOL delivered = AppendMessage();
    FileResetSyscalls();
    EXPECT_EQ(delivered, c.delivered);
    Bytes after = ReadBytes("bob.vp");
    Bytes fourth = Record("alice", "bob", "four", "the fourth");
    Bytes expected = before;
    if (c.delivered) expected.insert(expected.end(), fourth.begin(), fourth.end());
    EXPECT_EQ(after, expected) << "the mailbox holds the message exactly when it is reported delivered";
    std::string said = c.delivered ? VPWarningText : VPErrorText;
    EXPECT_NE(said.find(c.said), std::string::npos) << "error: " << VPErrorText << "; warning: " << VPWarningText;
    EXPECT_NE(said.find(strerror(EIO)), std::string::npos) << said;
    ExpectNoScratchFiles();
  }
}

TEST_F(MailboxTest, ShortWritesAreCompleted) {
  FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
    return pwrite(fd, p, n > 7 ? 7 : n, off);
  };
  Deliver("carol", "t", std::string(1000, 's'));
  FileResetSyscalls();
  EXPECT_EQ(ReadBytes("carol.vp"), Record("alice", "carol", "t", std::string(1000, 's')));
}

TEST_F(MailboxTest, FetchMarksOnlyTheFetchedMessageRead) {
  ThreeMessages();
  ASSERT_EQ(ReadMessage(3), 1);
  EXPECT_STREQ(MasterMailMsg.title, "three");
  EXPECT_EQ(MasterMailMsg.state, STATE_READ);
  EXPECT_EQ(Text(), "third");
  auto msgs = List();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].state, STATE_NEW);
  EXPECT_EQ(msgs[1].state, STATE_READ);
  EXPECT_EQ(msgs[2].state, STATE_READ);
  ExpectNoScratchFiles();
}

TEST_F(MailboxTest, FetchOfNoSuchMessageFailsAndMarksNothing) {
  ThreeMessages();
  Bytes before = ReadBytes("bob.vp");
  struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("bob.vp").c_str(), old, 0), 0);
  for (SHORT n : {(SHORT)0, (SHORT)4, (SHORT)-1}) {
    EXPECT_EQ(ReadMessage(n), 0) << n;
    EXPECT_EQ(ReadBytes("bob.vp"), before);
    EXPECT_EQ(Text(), "third") << "the last record read stays in the buffer";
  }
  struct stat st;
  ASSERT_EQ(stat(Path("bob.vp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000) << "nothing on disk changed, its modification time included";
  lstrcpy(WhoIAm, "nobody");
  EXPECT_EQ(ReadMessage(1), 0);
  EXPECT_FALSE(Exists("nobody.lck"));
}

// A caller that names message N by what it saw of it (a list line, a
// title) acts on it only while it is still message N, checked under the
// operation's lock; otherwise nothing is marked read or deleted.
TEST_F(MailboxTest, CheckedFetchAndDeleteActOnlyOnTheMessageMeant) {
  ThreeMessages();
  MailMsg two;
  memset(&two, 0, sizeof two);
  lstrcpy(two.sender, "carol");
  lstrcpy(two.title, "two");
  two.sendTime = 668700202;
  two.state = STATE_NEW;  // the mark of new or read aside, the line is the same
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, 2, &two);
  struct Case {
    const char *lpLabel;
    LONG n;
    MSGEXPECT expect;
    BOOL bActs;
  } cases[] = {
      {"the line listed", 2, {NULL, szLine}, 1},
      {"the title", 2, {"two", NULL}, 1},
      {"another title", 2, {"one", NULL}, 0},
      {"the line at another number", 3, {NULL, szLine}, 0},
      {"past the end", 4, {"two", NULL}, 0},
  };
  Bytes before = ReadBytes("bob.vp");
  for (const Case &c : cases) {
    WriteBytes("bob.vp", before);
    EXPECT_EQ(VPReadChecked(c.n, &c.expect), c.bActs) << c.lpLabel;
    EXPECT_EQ(VPFailure, c.bActs ? VPFAIL_NONE : VPFAIL_CHANGED) << c.lpLabel;
    if (!c.bActs) {
      EXPECT_EQ(ReadBytes("bob.vp"), before) << c.lpLabel << ": nothing marked read";
    }
    WriteBytes("bob.vp", before);
    EXPECT_EQ(VPDeleteChecked(c.n, &c.expect), c.bActs) << c.lpLabel;
    EXPECT_EQ(List().size(), c.bActs ? 2u : 3u) << c.lpLabel;
    if (!c.bActs) {
      EXPECT_NE(std::string(VPErrorText).find("is no longer the one"), std::string::npos) << VPErrorText;
    }
  }
  ExpectNoScratchFiles();
}

TEST_F(MailboxTest, DeleteRenumbersAndKeepsStates) {
  ThreeMessages();
  ASSERT_EQ(DeleteMessage(1), 1);
  auto msgs = List();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_STREQ(msgs[0].title, "two");
  EXPECT_EQ(msgs[0].state, STATE_READ);
  EXPECT_STREQ(msgs[1].title, "three");
  EXPECT_EQ(msgs[1].state, STATE_NEW);
  ExpectNoScratchFiles();
}

TEST_F(MailboxTest, DeleteEdgeCases) {
  ThreeMessages();
  Bytes before = ReadBytes("bob.vp");
  EXPECT_EQ(DeleteMessage(9), 1) << "a number past the end rewrites the mailbox whole";
  EXPECT_EQ(ReadBytes("bob.vp"), before);
  ASSERT_EQ(DeleteMessage(3), 1);
  ASSERT_EQ(DeleteMessage(2), 1);
  ASSERT_EQ(DeleteMessage(1), 1);
  EXPECT_TRUE(Exists("bob.vp"));
  EXPECT_TRUE(ReadBytes("bob.vp").empty()) << "deleting the only message leaves an empty mailbox";
  ExpectNoScratchFiles();
  lstrcpy(WhoIAm, "nobody");
  EXPECT_EQ(DeleteMessage(1), 0);
}

TEST_F(MailboxTest, DeleteThatCannotWriteItsCopyLeavesTheMailboxUntouched) {
  ThreeMessages();
  Bytes before = ReadBytes("bob.vp");
  // The disk fills up after the lock file is written.
  FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
    if (n < 16) return pwrite(fd, p, n, off);
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(DeleteMessage(1), 0);
  FileResetSyscalls();
  EXPECT_EQ(ReadBytes("bob.vp"), before);
  EXPECT_NE(std::string(VPErrorText).find("bob.tmp"), std::string::npos) << VPErrorText;
  ExpectNoScratchFiles();

  FileSyscalls.rename = [](const char *, const char *) -> int {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(DeleteMessage(1), 0);
  FileResetSyscalls();
  EXPECT_EQ(ReadBytes("bob.vp"), before);
  ExpectNoScratchFiles();
}

// Damage in the middle hides nothing: the messages behind it are numbered,
// listed and deleted as whole records, and a delete keeps the damaged bytes
// in bob.damaged, out of the way of the records.
// A delete copies the records it keeps as they are where that gives the
// bytes a rewrite would give, and writes the others anew in the writer's
// form, as before: a title or a text of full length without its zero gets
// one, a record of another field order is put in the writer's, and one
// without a text field takes the text of the record before it.
TEST_F(MailboxTest, DeleteKeepsEveryOtherMessageAsARewriteWould) {
  const size_t TITLE_DATA = 62;  // where a written record's title bytes start
  Bytes longTitle = Record("dave", "bob", "three", "third");
  std::fill(longTitle.begin() + TITLE_DATA, longTitle.begin() + TITLE_DATA + 128, 'T');
  Bytes longTitleAfter = longTitle;
  longTitleAfter[TITLE_DATA + 127] = 0;
  Bytes fullText = Record("carol", "bob", "four", std::string(TEXT_BUFFER_SIZE - 1, 'x'));
  Bytes fullTextAfter = fullText;
  fullText[fullText.size() - FIELD_HEADER_SIZE - 1] = 'x';  // all 16384 bytes of text, no zero
  Bytes otherOrder;
  PutField(otherOrder, TAG_SENDER, 9, Fixed("erin", 9));
  PutField(otherOrder, TAG_VERSION, 2, LE(MAILMSG_VERSION, 2));
  PutField(otherOrder, TAG_TITLE, 128, Fixed("five", 128));
  PutField(otherOrder, TAG_RECIPIENT, 9, Fixed("bob", 9));
  PutField(otherOrder, TAG_STATE, 2, LE(STATE_READ, 2));
  PutField(otherOrder, TAG_SENDTIME, 4, LE(668700202, 4));
  PutField(otherOrder, TAG_TEXT, 6, Bytes{'f', 'i', 'f', 't', 'h', 0});
  PutField(otherOrder, TAG_END, 0, {});
  Bytes noText;
  PutField(noText, TAG_VERSION, 2, LE(MAILMSG_VERSION, 2));
  PutField(noText, TAG_SENDER, 9, Fixed("gina", 9));
  PutField(noText, TAG_RECIPIENT, 9, Fixed("bob", 9));
  PutField(noText, TAG_SENDTIME, 4, LE(668700202, 4));
  PutField(noText, TAG_STATE, 2, LE(STATE_NEW, 2));
  PutField(noText, TAG_TITLE, 128, Fixed("seven", 128));
  PutField(noText, TAG_END, 0, {});
  std::vector<Bytes> before = {Record("alice", "bob", "one", "first"), Record("bob", "bob", "two", "second"),
                               longTitle, fullText, otherOrder, Record("frank", "bob", "six", "sixth"), noText};
  std::vector<Bytes> after = {before[1], longTitleAfter, fullTextAfter,
                              Record("erin", "bob", "five", "fifth", STATE_READ), before[5],
                              Record("gina", "bob", "seven", "sixth")};
  auto join = [](const std::vector<Bytes> &v) {
    Bytes b;
    for (const Bytes &r : v) b.insert(b.end(), r.begin(), r.end());
    return b;
  };
  WriteBytes("bob.vp", join(before));
  EXPECT_EQ(DeleteMessage(1), 1) << VPErrorText;
  EXPECT_EQ(ReadBytes("bob.vp"), join(after));
  ExpectNoScratchFiles();
}

TEST_F(MailboxTest, DeleteKeepsDamagedBytesAndTheRecordsBehindThem) {
  Bytes one = Record("alice", "bob", "one", "first"), damage, two = Record("carol", "bob", "two", "second");
  PutField(damage, TAG_TITLE, -7, {});
  Bytes three = Record("dave", "bob", "three", "third");
  Bytes b = one;
  for (const Bytes *p : {&damage, &two, &three}) b.insert(b.end(), p->begin(), p->end());
  WriteBytes("bob.vp", b);
  ASSERT_EQ(DeleteMessage(2), 1) << VPErrorText;
  Bytes kept = one;
  kept.insert(kept.end(), three.begin(), three.end());
  EXPECT_EQ(ReadBytes("bob.vp"), kept);
  EXPECT_EQ(ReadBytes("bob.damaged"), damage);
  ASSERT_EQ(ReadMessage(2), 1) << "the walk goes on past the damage";
  EXPECT_STREQ(MasterMailMsg.title, "three");
  ExpectNoScratchFiles();
}

TEST_F(MailboxTest, NotchCopyLeavesOutOneRecordAndDeletesTheSource) {
  ThreeMessages();
  ASSERT_EQ(NotchCopy("bob", "tmp", "bob", "vp", 2), 1);
  EXPECT_FALSE(Exists("bob.vp"));
  ASSERT_EQ(NotchCopy("bob", "vp", "bob", "tmp", -1), 1);
  auto msgs = List();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_STREQ(msgs[1].title, "three");
  EXPECT_STREQ(MasterMailMsg.title, "three") << "the copy passes every record through the current message";
  ExpectNoScratchFiles();
}

// A read that fails part way is no end of the mailbox: whether it falls on a
// record's start or inside one, nothing after it is taken for missing, cut
// short or damaged. Every operation says why it failed and the mailbox keeps
// every byte (a delete that took the error for the end would drop the
// messages behind it; a delivery, cut the file back there).
TEST_F(MailboxTest, AReadThatFailsEndsNoOperationAsIfTheMailboxEndedThere) {
  const off_t FAILS_FROM = 131072;  // past the file layer's first buffer
  for (size_t recordSize : {(size_t)1024, (size_t)1100}) {  // 1024: a record starts right where reads fail
    Bytes box;
    for (int i = 0; i < 300; i++) {
      Bytes r = Record("alice", "bob", "t", std::string(recordSize - RECORD_FIXED_SIZE - 1, 'a'));
      box.insert(box.end(), r.begin(), r.end());
    }
    Bytes cut = box;
    cut.resize(cut.size() + 100, 0);  // and a record cut short, which a delivery cuts back first
    std::vector<std::pair<const char *, std::function<BOOL()>>> operations = {
        {"walk", [] {
           HFILE h = OpenVPFile("bob", "vp", OF_READ);
           MailMsg m = {};
           RECORDWALK walk;
           VPWalkStart(&walk);
           while (VPWalkNext(h, &walk, &m, NULL, 0) == MSG_OK) {
           }
           _lclose(h);
           EXPECT_EQ(walk.nDamaged, 0);
           EXPECT_EQ(walk.lCutAt, -1);
           VPDescribeReadError(&walk, "bob", VPErrorText, sizeof VPErrorText);
           return walk.iReadError == 0;
         }},
        {"fetch", [] { return ReadMessage(300); }},
        {"delete", [] { return DeleteMessage(1); }},
        {"repair", [] {
           char report[256];
           return VPRepairMailbox(report, sizeof report);
         }},
        {"deliver", [this] {
           Compose("carol", "late", "text");
           lstrcpy(MasterMailMsg.recipient, "bob");
           return AppendMessage();
         }},
    };
    for (auto &[name, run] : operations) {
      const Bytes &before = std::string(name) == "deliver" ? cut : box;
      WriteBytes("bob.vp", before);
      FileSyscalls.pread = [](int fd, void *p, size_t n, off_t off) -> ssize_t {
        if (off >= FAILS_FROM) {
          errno = EIO;
          return -1;
        }
        return pread(fd, p, n, off);
      };
      VPErrorText[0] = 0;
      EXPECT_EQ(run(), 0) << name << " " << recordSize;
      FileResetSyscalls();
      EXPECT_EQ(ReadBytes("bob.vp"), before) << name << " " << recordSize;
      std::string why = VPErrorText;
      EXPECT_NE(why.find("cannot read mailbox bob.vp past byte "), std::string::npos) << name << ": " << why;
      EXPECT_NE(why.find(strerror(EIO)), std::string::npos) << name << ": " << why;
      ExpectNoScratchFiles();
      EXPECT_FALSE(Exists("bob.damaged")) << name;
    }
  }
}

// The operations on a mailbox file that another directory holds (a user's
// own file of the same format, such as a trash): the same delivery, fetch,
// delete and repair, with the lock and every scratch file there, and the
// mail directory untouched.
TEST_F(MailboxTest, OperationsServeAMailboxFileOfAnotherDirectory) {
  std::string priv = Path("private");
  ASSERT_EQ(mkdir(priv.c_str(), 0700), 0);
  MAILBOXREF trash = {priv.c_str(), "trash"};
  auto InMail = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename() != "win.ini") names.push_back(e.path().filename());
    return names;
  };
  auto before = InMail();
  for (const char *title : {"one", "two", "three"}) {
    Compose("alice", title, std::string("text of ") + title);
    lstrcpy(MasterMailMsg.recipient, "bob");
    ASSERT_EQ(VPDeliverTo(&trash), 1) << VPErrorText;
  }
  std::vector<StoredMessage> box = ReadMailboxFile(priv + "/trash.vp");
  ASSERT_EQ(box.size(), 3u);
  EXPECT_STREQ(box[0].msg.recipient, "bob") << "the record as it was composed";
  static std::vector<std::string> listed;
  listed.clear();
  static const LISTCALLS calls = {NULL, [](LONG, const MailMsg *lpMsg, LPVOID) {
                                    listed.push_back(lpMsg->title);
                                    return (BOOL)1;
                                  }, NULL, 0};
  RECORDWALK walk;
  ASSERT_EQ(VPListMailboxOf(&trash, &calls, NULL, &walk), 1) << VPErrorText;
  EXPECT_EQ(listed, (std::vector<std::string>{"one", "two", "three"}));
  ASSERT_EQ(VPFetchFrom(&trash, 2, NULL), 1) << VPErrorText;
  EXPECT_STREQ(MasterMailMsg.title, "two");
  EXPECT_EQ(ReadMailboxFile(priv + "/trash.vp")[1].msg.state, STATE_READ);
  ASSERT_EQ(VPDeleteFrom(&trash, 1, NULL), 1) << VPErrorText;
  box = ReadMailboxFile(priv + "/trash.vp");
  ASSERT_EQ(box.size(), 2u);
  EXPECT_STREQ(box[0].msg.title, "two");
  Bytes damaged = ReadBytes("private/trash.vp");
  Bytes junk(50, 'j');
  damaged.insert(damaged.begin() + (long)Record("alice", "bob", "two", "text of two", STATE_READ).size(), junk.begin(),
                 junk.end());
  WriteBytes("private/trash.vp", damaged);
  char szReport[256];
  ASSERT_EQ(VPRepairMailboxOf(&trash, szReport, sizeof szReport), 1) << VPErrorText;
  EXPECT_NE(std::string(szReport).find("from trash.vp to trash.damaged"), std::string::npos) << szReport;
  EXPECT_EQ(ReadBytes("private/trash.damaged"), junk);
  EXPECT_EQ(ReadMailboxFile(priv + "/trash.vp").size(), 2u);
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(priv)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"trash.damaged", "trash.vp"})) << "no lock or scratch file left";
  EXPECT_EQ(InMail(), before) << "the mail directory untouched";
  EXPECT_FALSE(Exists("bob.vp")) << "nothing went into the user's own mailbox";
}
