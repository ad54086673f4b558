// The user's own files: the private folder and what is refused there, the
// delete that keeps a copy in the trash first, restore, expiry, empty, and
// the sent file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "mailfile.h"
#include "platform/system/seams.h"

namespace fs = std::filesystem;

namespace {

long g_lShift;  // seconds the clock is set ahead

int ShiftedRealtime(struct timespec *ts) {
  int r = clock_gettime(CLOCK_REALTIME, ts);
  ts->tv_sec += g_lShift;
  return r;
}

// The path behind a descriptor, to tell which file a system call is on.
std::string PathOf(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  return n < 0 ? "" : std::string(path, (size_t)n);
}

bool EndsWith(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

unsigned ModeOf(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0;
}

// Plants kind at path: a link to target, a FIFO, a file, a directory (of
// mode 0700, or 0755 for "mode"), a directory or a file of another account
// (root only), a second name of target. 1 when planted.
bool Plant(const std::string &kind, const std::string &at, const std::string &target) {
  bool bDir = kind == "dir" || kind == "mode" || kind == "owner";
  if (bDir && (mkdir(at.c_str(), 0700) != 0 || chmod(at.c_str(), kind == "mode" ? 0755 : 0700) != 0)) return false;
  if (kind == "link") return symlink(target.c_str(), at.c_str()) == 0;
  if (kind == "fifo") return mkfifo(at.c_str(), 0600) == 0;
  if (kind == "file" || kind == "ownfile") std::ofstream(at) << "x";
  if (kind == "hardlink") return link(target.c_str(), at.c_str()) == 0;
  if (kind == "owner" || kind == "ownfile") return chown(at.c_str(), 4242, 4242) == 0;
  return bDir || kind == "file";
}

std::vector<std::string> Titles(const std::vector<StoredMessage> &records) {
  std::vector<std::string> titles;
  for (const StoredMessage &r : records) titles.push_back(r.msg.title);
  return titles;
}

class PrivateTest : public StoreTest {
 protected:
  std::string data;  // $XDG_DATA_HOME of the test

  void SetUp() override {
    StoreTest::SetUp();
    data = dir + "/data";
    // Left set at the end: taken out, and TZ set by a later test, the
    // environment would keep its size, which the time texts' look at TZ
    // takes for unchanged.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    g_lShift = 0;
    ClockCalls.realtime = ShiftedRealtime;
  }
  void TearDown() override {
    ClockResetCalls();
    StoreTest::TearDown();
  }
  std::string Folder() {
    char szFolder[OFS_MAXPATHNAME];
    EXPECT_EQ(VPPrivateFolder(szFolder), 1) << VPErrorText;
    return szFolder;
  }
  std::vector<StoredMessage> Trash() { return ReadMailboxFile(Folder() + "/trash.vp"); }
  Bytes TrashBytes() {
    std::ifstream f(Folder() + "/trash.vp", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // bob's mailbox: "one", "two", "three" from alice, "two" read.
  void ThreeMessages() {
    for (const char *title : {"one", "two", "three"}) Deliver("bob", title, std::string("text of ") + title);
    ASSERT_EQ(ReadMessage(2), 1) << VPErrorText;
  }
  void ExpectNothingLeftBehind() {
    for (const auto &e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "scratch left: " << e.path();
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder() + "/trash.lck"))) << "trash lock left";
    EXPECT_FALSE(Exists("bob.lck")) << "mailbox lock left";
  }
};

// One folder per mail directory, however the directory is written, and
// another for another directory; made 0700 whatever the umask.
TEST_F(PrivateTest, PrivateFolderIsOnePerMailDirectoryAndTheUsersAlone) {
  mode_t old = umask(0);
  std::string folder = Folder();
  umask(old);
  std::string prefix = data + "/veskmail/bob-";
  ASSERT_EQ(folder.rfind(prefix, 0), 0u) << folder;
  EXPECT_EQ(folder.size(), prefix.size() + 16) << folder;
  EXPECT_EQ(folder.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << folder;
  EXPECT_EQ(ModeOf(data + "/veskmail"), 0700u);
  EXPECT_EQ(ModeOf(folder), 0700u);

  fs::create_directory(Path("other"));
  const struct {
    std::string mailDir;
    bool same;
  } names[] = {{dir + "/./", true}, {dir + "//", true}, {Path("other"), false}};
  for (const auto &n : names) {
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, n.mailDir.c_str());
    EXPECT_EQ(Folder() == folder, n.same) << n.mailDir;
  }
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, dir.c_str());
  // A data home that is not absolute is none: $HOME/.local/share is.
  setenv("XDG_DATA_HOME", "relative", 1);
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", Path("home").c_str(), 1);
  EXPECT_EQ(Folder().rfind(Path("home") + "/.local/share/veskmail/bob-", 0), 0u);
  setenv("HOME", home.c_str(), 1);
}

// What stands at the folder or at veskmail/ and is not this account's own
// directory of mode 0700 is refused, and left as it was; no delete goes on.
TEST_F(PrivateTest, FolderThatIsNotTheUsersOwnIsRefusedAndLeftAsItWas) {
  std::string folder = Folder(), parent = data + "/veskmail", elsewhere = Path("elsewhere");
  const struct {
    const char *what;
    bool atParent;  // planted at veskmail/ (else at the folder)
    const char *said;
    bool asRoot;    // needs root to give the folder to another account
  } plants[] = {
      {"link", false, "is a symbolic link", false}, {"fifo", false, "is not a folder", false},
      {"file", false, "is not a folder", false},    {"mode", false, "has mode 0755, not 0700", false},
      {"owner", false, "belongs to another account", true}, {"link", true, "is a symbolic link", false},
      {"mode", true, "has mode 0755, not 0700", false},
  };
  Deliver("bob", "kept", "text");
  Bytes box = ReadBytes("bob.vp");
  for (const auto &p : plants) {
    if (p.asRoot && geteuid() != 0) continue;  // no other account to give it to
    std::string at = p.atParent ? parent : folder, what = std::string(p.what) + (p.atParent ? " at veskmail/" : "");
    fs::remove_all(parent);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    if (!p.atParent) mkdir(parent.c_str(), 0700);
    ASSERT_TRUE(Plant(p.what, at, elsewhere)) << what;
    unsigned mode = ModeOf(at);

    char szFolder[OFS_MAXPATHNAME];
    EXPECT_EQ(VPPrivateFolder(szFolder), 0) << what;
    EXPECT_NE(std::string(VPErrorText).find(p.said), std::string::npos) << what << ": " << VPErrorText;
    EXPECT_EQ(VPDeleteToTrash(1, NULL), 0) << what;
    EXPECT_EQ(VPFailure, VPFAIL_TRASH) << what;
    EXPECT_EQ(ReadBytes("bob.vp"), box) << what << ": nothing deleted";
    EXPECT_EQ(ModeOf(at), mode) << what << ": left as it was";
    EXPECT_TRUE(fs::is_empty(elsewhere)) << what << ": a link was followed";
  }
}

// What stands at trash.vp and is not a regular file of this account with
// one name is refused: nothing read or written through it, nothing deleted.
TEST_F(PrivateTest, TrashFileThatIsNotTheUsersOwnIsRefused) {
  std::string trash = Folder() + "/trash.vp", outside = Path("outside");
  const struct {
    const char *what, *said;
    bool asRoot;
  } plants[] = {{"link", "is a symbolic link", false},
                {"fifo", "is not a regular file", false},
                {"dir", "is not a regular file", false},
                {"hardlink", "has more than one name", false},
                {"ownfile", "belongs to another account", true}};
  Deliver("bob", "kept", "text");
  Bytes box = ReadBytes("bob.vp");
  for (const auto &p : plants) {
    if (p.asRoot && geteuid() != 0) continue;
    fs::remove_all(trash);
    std::ofstream(outside, std::ios::trunc) << "not a trash";
    std::string kind = p.what;
    ASSERT_TRUE(Plant(kind, trash, outside)) << kind;

    char szFolder[OFS_MAXPATHNAME];
    MAILBOXREF ref;
    EXPECT_EQ(VPPrivateRef(PRIVATE_TRASH, &ref, szFolder), 0) << kind;
    EXPECT_NE(std::string(VPErrorText).find(p.said), std::string::npos) << kind << ": " << VPErrorText;
    EXPECT_EQ(VPDeleteToTrash(1, NULL), 0) << kind;
    EXPECT_EQ(VPFailure, VPFAIL_TRASH) << kind;
    EXPECT_NE(std::string(VPErrorText).find("trash.vp"), std::string::npos) << kind << ": " << VPErrorText;
    EXPECT_EQ(ReadBytes("bob.vp"), box) << kind << ": nothing deleted";
    EXPECT_EQ(ReadBytes("outside"), Bytes({'n', 'o', 't', ' ', 'a', ' ', 't', 'r', 'a', 's', 'h'})) << kind;
  }
}

bool g_bTrashSynced;   // an fsync reached trash.vp
Bytes g_trashAtRename;  // trash.vp as it was when the mailbox was replaced
std::string g_trashPath;

// The copy is in the trash, whole and durable, before the mailbox is
// replaced, and it is the message as it was: fields, text, read mark, and
// the time of the delete in its recipient field. Files made 0600.
TEST_F(PrivateTest, DeleteKeepsAnExactDurableCopyBeforeTheMailboxChanges) {
  ThreeMessages();
  g_lShift = 1000;
  time_t tDeleted = time(NULL) + g_lShift;
  g_trashPath = Folder() + "/trash.vp";
  g_bTrashSynced = false;
  g_trashAtRename.clear();
  FileSyscalls.fsync = [](int fd) -> int {
    if (PathOf(fd) == g_trashPath) g_bTrashSynced = true;
    return fsync(fd);
  };
  FileSyscalls.rename = [](const char *from, const char *to) -> int {
    if (EndsWith(to, "/bob.vp")) {
      EXPECT_TRUE(g_bTrashSynced) << "the copy was not durable before the mailbox changed";
      std::ifstream f(g_trashPath, std::ios::binary);
      g_trashAtRename.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return rename(from, to);
  };
  mode_t old = umask(0);
  MSGEXPECT expect = {"two", NULL};
  ASSERT_EQ(VPDeleteToTrash(2, &expect), 1) << VPErrorText;
  umask(old);
  FileResetSyscalls();

  EXPECT_EQ(TrashBytes(), g_trashAtRename) << "the copy was whole before the mailbox was replaced";
  EXPECT_EQ(Titles(ReadMailboxFile(Path("bob.vp"))), (std::vector<std::string>{"one", "three"}));
  std::vector<StoredMessage> trash = Trash();
  ASSERT_EQ(trash.size(), 1u);
  const MailMsg &m = trash[0].msg;
  EXPECT_STREQ(m.sender, "alice");
  EXPECT_STREQ(m.title, "two");
  EXPECT_EQ(m.sendTime, 668700202);
  EXPECT_EQ(m.state, STATE_READ);
  EXPECT_EQ(trash[0].text, std::string("text of two", sizeof "text of two"));
  EXPECT_EQ(m.recipient[0], TRASH_STAMP_MARK);
  EXPECT_LE(std::labs((long)(DWORD)VPTrashDeletedAt(&m) - (long)tDeleted), 2L) << m.recipient;
  EXPECT_EQ(ModeOf(g_trashPath), 0600u);
  ExpectNothingLeftBehind();

  // A message that is not the one meant is neither copied nor deleted.
  EXPECT_EQ(VPDeleteToTrash(1, &expect), 0);
  EXPECT_EQ(VPFailure, VPFAIL_CHANGED);
  EXPECT_EQ(Trash().size(), 1u);
}

int g_iFault;  // errno the trash's write or fsync fails with

// A trash copy that cannot be made deletes nothing and loses nothing: the
// mailbox and the trash as they were, VPFAIL_TRASH and why; the caller
// may then delete without a copy.
TEST_F(PrivateTest, FailedTrashCopyDeletesNothing) {
  ThreeMessages();
  ASSERT_EQ(VPDeleteToTrash(3, NULL), 1) << VPErrorText;
  g_trashPath = Folder() + "/trash.vp";
  Bytes box = ReadBytes("bob.vp"), trash = TrashBytes();
  const struct {
    const char *what;
    int err;
    bool onWrite;  // the write fails (else the fsync)
  } faults[] = {{"full disk", ENOSPC, true}, {"failed fsync", EIO, false}};
  for (const auto &f : faults) {
    g_iFault = f.err;
    if (f.onWrite)
      FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
        if (PathOf(fd) != g_trashPath) return pwrite(fd, p, n, off);
        errno = g_iFault;
        return -1;
      };
    else
      FileSyscalls.fsync = [](int fd) -> int {
        if (PathOf(fd) != g_trashPath) return fsync(fd);
        errno = g_iFault;
        return -1;
      };
    EXPECT_EQ(VPDeleteToTrash(1, NULL), 0) << f.what;
    FileResetSyscalls();
    EXPECT_EQ(VPFailure, VPFAIL_TRASH) << f.what;
    EXPECT_NE(std::string(VPErrorText).find(strerror(f.err)), std::string::npos) << f.what << ": " << VPErrorText;
    EXPECT_EQ(ReadBytes("bob.vp"), box) << f.what;
    EXPECT_EQ(TrashBytes(), trash) << f.what;
    ExpectNothingLeftBehind();
  }
  EXPECT_EQ(VPDeleteChecked(1, NULL), 1) << VPErrorText;
  EXPECT_EQ(Titles(ReadMailboxFile(Path("bob.vp"))), (std::vector<std::string>{"two"}));
}

// Restore puts the message back at the end of the mailbox with its read
// mark, and takes it out of the trash; one that is not the one meant, or
// that the mailbox cannot take, stays in the trash.
TEST_F(PrivateTest, RestorePutsTheMessageBackAtTheEndWithItsState) {
  ThreeMessages();
  ASSERT_EQ(VPDeleteToTrash(2, NULL), 1) << VPErrorText;
  Bytes trash = TrashBytes();

  MSGEXPECT wrong = {"one", NULL}, right = {"two", NULL};
  EXPECT_EQ(VPRestoreFromTrash(1, &wrong), 0);
  EXPECT_EQ(VPFailure, VPFAIL_CHANGED);
  EXPECT_EQ(VPRestoreFromTrash(2, NULL), 0) << "no message 2 in the trash";
  FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
    if (!EndsWith(PathOf(fd), "/bob.vp")) return pwrite(fd, p, n, off);
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(VPRestoreFromTrash(1, &right), 0);
  FileResetSyscalls();
  EXPECT_NE(std::string(VPErrorText).find("not restored"), std::string::npos) << VPErrorText;
  EXPECT_EQ(TrashBytes(), trash) << "the trash unchanged";
  EXPECT_EQ(Titles(ReadMailboxFile(Path("bob.vp"))), (std::vector<std::string>{"one", "three"}));

  ASSERT_EQ(VPRestoreFromTrash(1, &right), 1) << VPErrorText;
  EXPECT_STREQ(VPWarningText, "");
  std::vector<StoredMessage> box = ReadMailboxFile(Path("bob.vp"));
  EXPECT_EQ(Titles(box), (std::vector<std::string>{"one", "three", "two"}));
  EXPECT_STREQ(box[2].msg.recipient, "bob");
  EXPECT_STREQ(box[2].msg.sender, "alice");
  EXPECT_EQ(box[2].msg.state, STATE_READ);
  EXPECT_EQ(box[2].msg.sendTime, 668700202);
  EXPECT_EQ(box[2].text, std::string("text of two", sizeof "text of two"));
  EXPECT_TRUE(Trash().empty());
  ExpectNothingLeftBehind();
}

// Expiry takes out what was deleted before the stamp, keeps a record with
// no stamp, and leaves a trash with nothing to take out as it is; empty
// takes out everything. Neither minds a trash that is not there.
TEST_F(PrivateTest, ExpiryTakesOutWhatWasDeletedBeforeAndEmptyTakesAll) {
  EXPECT_EQ(VPExpireTrash(0x7FFFFFFF), 0) << VPErrorText;
  EXPECT_EQ(VPEmptyTrash(), 1) << VPErrorText;
  for (const char *title : {"old", "older", "new"}) Deliver("bob", title, "t");
  LONG t0 = (LONG)time(NULL);
  const long shifts[] = {100, 0, 300};  // "old" deleted at t0+100, "older" at t0, "new" at t0+300
  for (long lShift : shifts) {
    g_lShift = lShift;
    ASSERT_EQ(VPDeleteToTrash(1, NULL), 1) << VPErrorText;
  }
  g_lShift = 0;
  std::string folder = Folder();
  MAILBOXREF trash = {folder.c_str(), PRIVATE_TRASH};
  Compose("alice", "unstamped", "t");
  lstrcpy(MasterMailMsg.recipient, "bob");
  ASSERT_EQ(VPDeliverTo(&trash), 1) << VPErrorText;

  EXPECT_EQ(VPExpireTrash(t0 + 200), 2) << VPErrorText;
  EXPECT_EQ(Titles(Trash()), (std::vector<std::string>{"new", "unstamped"}));
  struct stat before, after;
  stat((folder + "/trash.vp").c_str(), &before);
  EXPECT_EQ(VPExpireTrash(t0 + 200), 0) << VPErrorText;
  stat((folder + "/trash.vp").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a trash with nothing to take out is not rewritten";

  EXPECT_EQ(VPEmptyTrash(), 1) << VPErrorText;
  EXPECT_TRUE(Trash().empty());
  EXPECT_EQ(VPEmptyTrash(), 1) << VPErrorText;
  ExpectNothingLeftBehind();
}

// The sent file gets one record per recipient: the message as delivered,
// its recipient that recipient, read; MasterMailMsg stays as it was.
TEST_F(PrivateTest, KeepSentAddsOneReadRecordPerRecipient) {
  Compose("bob", "lunch", "at noon");
  for (const char *to : {"alice", "carol"}) {
    lstrcpy(MasterMailMsg.recipient, to);
    ASSERT_EQ(AppendMessage(), 1) << VPErrorText;
    ASSERT_EQ(VPKeepSent(), 1) << VPErrorText;
    EXPECT_EQ(MasterMailMsg.state, STATE_NEW);
  }
  std::vector<StoredMessage> sent = ReadMailboxFile(Folder() + "/sent.vp");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(sent[0].msg.recipient, "alice");
  EXPECT_STREQ(sent[1].msg.recipient, "carol");
  for (const StoredMessage &r : sent) {
    EXPECT_STREQ(r.msg.sender, "bob");
    EXPECT_STREQ(r.msg.title, "lunch");
    EXPECT_EQ(r.msg.state, STATE_READ);
    EXPECT_EQ(r.text, std::string("at noon", sizeof "at noon"));
  }
  EXPECT_EQ(ReadMailboxFile(Path("alice.vp"))[0].msg.state, STATE_NEW) << "the delivery itself as it was";
  EXPECT_EQ(ModeOf(Folder() + "/sent.vp"), 0600u);

  // A sent file that is not the user's own is refused; the delivery stands.
  fs::remove(Folder() + "/sent.vp");
  ASSERT_EQ(mkfifo((Folder() + "/sent.vp").c_str(), 0600), 0);
  EXPECT_EQ(VPKeepSent(), 0);
  EXPECT_NE(std::string(VPErrorText).find("sent file"), std::string::npos) << VPErrorText;
}

// The stamp in the recipient field: what a delete writes reads back, and a
// field that holds no stamp gives 0.
TEST_F(PrivateTest, DeletionStampReadsBackFromTheRecipientField) {
  const struct {
    const char *field;
    DWORD stamp;
  } fields[] = {{"~1", 1}, {"~1z141z3", 0xFFFFFFFFu}, {"~1z141z4", 0}, {"~", 0}, {"bob", 0}, {"~1A", 0},
                {"~00000001", 0}};
  for (const auto &f : fields) {
    MailMsg m = {};
    lstrcpyn(m.recipient, f.field, sizeof m.recipient);
    EXPECT_EQ((DWORD)VPTrashDeletedAt(&m), f.stamp) << f.field;
  }
}

}  // namespace
