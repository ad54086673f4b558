// The list kept up to date by what changed: a list made here, the mailbox
// changed by another process (a station delivering, opening, deleting, or
// one that crashed or writes what it likes), then the refresh, whose list
// must be the one a whole read of the file makes, by the way it says; and
// the read of one listed record by its place.
#include "platform/system/seams.h"
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A list as the window keeps it (a line per message, where each starts),
// and what the last refresh called to bring it up to date.
struct Listing {
  const RECORDWALK *lpWalk = nullptr;  // the walk handing the records on
  int nWholeBegins = 0;                // lpWhole->lpfnBegin calls
  int nAddedBegins = 0;                // lpAdded->lpfnBegin calls
  std::vector<LONG> handed;            // numbers of the records handed on
  std::vector<LONG> marked;            // numbers told read
  bool bOutOfPlace = false;            // a record came with a number not next on the list
  std::vector<std::string> lines;      // the list
  std::vector<FILEOFF> starts;         // where each listed message starts
};

void BeginWhole(LPVOID lpContext) {
  Listing *lpList = (Listing *)lpContext;
  lpList->nWholeBegins++;
  lpList->lines.clear();
  lpList->starts.clear();
}

void BeginAdded(LPVOID lpContext) { ((Listing *)lpContext)->nAddedBegins++; }

BOOL TakeRecord(LONG lNumber, const MailMsg *lpMsg, LPVOID lpContext) {
  Listing *lpList = (Listing *)lpContext;
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, (int)lNumber, lpMsg);
  if (lNumber != (LONG)lpList->lines.size() + 1) lpList->bOutOfPlace = true;
  lpList->handed.push_back(lNumber);
  lpList->lines.emplace_back(szLine);
  lpList->starts.push_back(lpList->lpWalk->lRecordStart);
  return 1;
}

void TakeMark(LONG lNumber, LPVOID lpContext) {
  Listing *lpList = (Listing *)lpContext;
  lpList->marked.push_back(lNumber);
  if (lNumber < 1 || lNumber > (LONG)lpList->lines.size()) return;
  char szLine[LIST_LINE_SIZE];
  lstrcpyn(szLine, lpList->lines[(size_t)lNumber - 1].c_str(), sizeof szLine);
  VPMarkListLineRead(szLine);
  lpList->lines[(size_t)lNumber - 1] = szLine;
}

const LISTCALLS WholeCalls = {BeginWhole, TakeRecord, NULL, 0};
const LISTCALLS AddedCalls = {BeginAdded, TakeRecord, NULL, 0};

// Which way a refresh took.
enum RefreshPath { NOTHING_CALLED, ONLY_CHANGES, WHOLE_MAILBOX, UNCLEAR };

RefreshPath PathOf(const Listing &l) {
  if (l.nWholeBegins == 0 && l.nAddedBegins == 0 && l.handed.empty() && l.marked.empty()) return NOTHING_CALLED;
  if (l.nWholeBegins == 0 && l.nAddedBegins == 1) return ONLY_CHANGES;
  if (l.nWholeBegins == 1 && l.nAddedBegins == 0 && l.marked.empty()) return WHOLE_MAILBOX;
  return UNCLEAR;
}

const char *PathName(RefreshPath p) {
  static const char *const NAMES[] = {"nothing called", "only the changes", "the whole mailbox", "unclear"};
  return NAMES[p];
}

// The reads of bob.vp: where each starts and how many bytes it asked for.
struct BoxRead {
  off_t off;
  size_t n;
};
std::vector<BoxRead> g_BoxReads;
int g_BoxFd = -1;
FILESYSCALLS g_RealSyscalls;

int OpenNotingBox(const char *lpPath, int iFlags, int iMode) {
  int fd = g_RealSyscalls.open(lpPath, iFlags, iMode);
  size_t cb = strlen(lpPath);
  if (fd >= 0 && cb >= 7 && strcmp(lpPath + cb - 7, "/bob.vp") == 0) g_BoxFd = fd;
  return fd;
}

int CloseNotingBox(int fd) {
  if (fd == g_BoxFd) g_BoxFd = -1;
  return g_RealSyscalls.close(fd);
}

ssize_t PreadNotingBox(int fd, void *lpBuf, size_t n, off_t off) {
  if (fd == g_BoxFd) g_BoxReads.push_back(BoxRead{off, n});
  return g_RealSyscalls.pread(fd, lpBuf, n, off);
}

}  // namespace

class RefreshTest : public StoreTest {
 public:
  using StoreTest::Path;
  using StoreTest::ReadBytes;
  using StoreTest::WriteBytes;
  MAILBOXREF own = {NULL, "bob"};
  LISTEND end = {};
  RECORDWALK walk = {};
  Listing kept;

  // bob's mailbox: one new, two read, three new.
  void ThreeMessages() {
    static const struct {
      const char *lpSender, *lpTitle, *lpText;
      SHORT state;
    } MESSAGES[] = {{"alice", "one", "first", STATE_NEW}, {"carol", "two", "second", STATE_READ},
                    {"dave", "three", "third", STATE_NEW}};
    Bytes box;
    for (const auto &m : MESSAGES) {
      Bytes r = Record(m.lpSender, "bob", m.lpTitle, m.lpText, m.state);
      box.insert(box.end(), r.begin(), r.end());
    }
    WriteBytes("bob.vp", box);
  }
  long long BoxSize() const {
    struct stat st;
    return stat(Path("bob.vp").c_str(), &st) == 0 ? (long long)st.st_size : -1;
  }

  BOOL List() {
    kept = Listing();
    kept.lpWalk = &walk;
    return VPListMailboxNoting(&own, &WholeCalls, &kept, &walk, &end);
  }
  BOOL Refresh() {
    kept.nWholeBegins = kept.nAddedBegins = 0;
    kept.handed.clear();
    kept.marked.clear();
    kept.bOutOfPlace = false;
    return VPRefreshList(&own, &WholeCalls, &AddedCalls, TakeMark, &kept, &walk, &end);
  }
  // The list a whole read of the mailbox makes now.
  Listing Fresh() {
    Listing fresh;
    RECORDWALK w;
    fresh.lpWalk = &w;
    EXPECT_EQ(VPListMailboxOf(&own, &WholeCalls, &fresh, &w), 1) << VPErrorText;
    return fresh;
  }
  void ExpectKeptIsFresh() {
    Listing fresh = Fresh();
    EXPECT_FALSE(kept.bOutOfPlace);
    EXPECT_EQ(kept.lines, fresh.lines);
    EXPECT_EQ(kept.starts, fresh.starts);
    EXPECT_EQ(end.lNumber, (LONG)fresh.lines.size());
  }

  // Runs fn in another process, as another station, and waits for it. It
  // acts a clock tick after the mailbox's last change: a change within the
  // tick of the list leaves the modification time as listed, and is seen
  // only by a whole read.
  void InChild(const std::function<bool()> &fn) {
    WaitForTheClock();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(fn() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other station's change failed";
  }
  // Returns once a file touched now gets a later modification time than
  // the mailbox has.
  void WaitForTheClock() const {
    struct stat box, probe;
    if (stat(Path("bob.vp").c_str(), &box) != 0) return;
    std::string path = Path("clock");
    do {
      int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd < 0 || futimens(fd, nullptr) != 0 || fstat(fd, &probe) != 0) break;
      close(fd);
    } while (probe.st_mtim.tv_sec < box.st_mtim.tv_sec ||
             (probe.st_mtim.tv_sec == box.st_mtim.tv_sec && probe.st_mtim.tv_nsec <= box.st_mtim.tv_nsec));
    unlink(path.c_str());
  }

  // What the other station does: the store's own calls...
  bool DeliverNow(const char *lpTitle, const char *lpText = "news", const char *lpSender = "erin") {
    Compose(lpSender, lpTitle, lpText);
    lstrcpy(MasterMailMsg.recipient, "bob");
    return AppendMessage() == 1;
  }
  bool DeliverMany(int n) {
    for (int i = 0; i < n; i++)
      if (!DeliverNow(("many " + std::to_string(i)).c_str())) return false;
    return true;
  }
  static bool MarkRead(LONG n) { return VPReadChecked(n, NULL) == 1; }
  static bool DeleteNow(LONG n) { return DeleteMessage(n) == 1; }
  // ...and bytes as a crashed or hostile station leaves them, without the lock.
  bool AppendRaw(const Bytes &b) const {
    int fd = open(Path("bob.vp").c_str(), O_WRONLY | O_APPEND);
    bool ok = fd >= 0 && write(fd, b.data(), b.size()) == (ssize_t)b.size();
    return close(fd) == 0 && ok;
  }
  bool WriteAt(off_t off, const Bytes &b) const {
    int fd = open(Path("bob.vp").c_str(), O_WRONLY);
    bool ok = fd >= 0 && pwrite(fd, b.data(), b.size(), off) == (ssize_t)b.size();
    return close(fd) == 0 && ok;
  }
  bool CutTo(long long llSize) const { return truncate(Path("bob.vp").c_str(), (off_t)llSize) == 0; }
  // Another file renamed over the mailbox.
  bool ReplaceWith(const Bytes &b) const {
    WriteBytes("bob.new", b);
    return rename(Path("bob.new").c_str(), Path("bob.vp").c_str()) == 0;
  }

  // Counts the reads of the mailbox file from now on.
  static void NoteBoxReads() {
    FileResetSyscalls();
    g_RealSyscalls = FileSyscalls;
    g_BoxReads.clear();
    g_BoxFd = -1;
    FileSyscalls.open = OpenNotingBox;
    FileSyscalls.close = CloseNotingBox;
    FileSyscalls.pread = PreadNotingBox;
  }
};

namespace {

// Where the title's bytes stand in a record of the writer's layout: after
// the state's value and the title field's header.
FILEOFF TitleAt(FILEOFF lRecordStart) { return VPStateValueAt(lRecordStart) + 2 + FIELD_HEADER_SIZE; }

// Half of a record, as a station killed while appending leaves it.
Bytes HalfRecord() {
  Bytes r = Record("eve", "bob", "cut", std::string(300, 'c'));
  return Bytes(r.begin(), r.begin() + (long)r.size() / 2);
}

// A whole record whose fields stand in an order the writer never uses: its
// state has no fixed place.
Bytes OtherLayoutRecord() {
  Bytes b;
  PutField(b, TAG_VERSION, 2, LE(MAILMSG_VERSION, 2));
  PutField(b, TAG_TITLE, 128, Fixed("odd", 128));
  PutField(b, TAG_SENDER, 9, Fixed("oscar", 9));
  PutField(b, TAG_RECIPIENT, 9, Fixed("bob", 9));
  PutField(b, TAG_SENDTIME, 4, LE(668700202, 4));
  PutField(b, TAG_STATE, 2, LE(STATE_NEW, 2));
  PutField(b, TAG_TEXT, 3, Bytes{'h', 'i', 0});
  PutField(b, TAG_END, 0, {});
  return b;
}

const long DAMAGE_BYTES = 50;  // garbage a hostile station appends

struct RefreshCase {
  const char *lpName;
  std::function<void(RefreshTest *)> before;   // the mailbox before the list (empty: ThreeMessages)
  std::function<bool(RefreshTest *)> change;   // what another process does between the list and the refresh
  RefreshPath path;                             // which way the refresh must take
  size_t nHanded;                               // records it hands on
  std::vector<LONG> marked;                     // messages it tells read
  bool bEndsWhole = true;                       // the file then ends with a whole record of the writer's
                                                // layout (or is absent): the list can be taken up there
  bool bDamagePastEnd = false;                  // DAMAGE_BYTES of damage stand at the old end
  LONG lMarkLeft = 0;                           // a message read meanwhile that the refresh leaves shown new
                                                // (more new ones than are watched): the whole list shows it
};

void TooManyNewToWatch(RefreshTest *t) {
  Bytes b;
  for (int i = 0; i < MAX_WATCHED_NEW + 2; i++) {
    Bytes r = Record("alice", "bob", ("new " + std::to_string(i)).c_str(), "unread");
    b.insert(b.end(), r.begin(), r.end());
  }
  t->WriteBytes("bob.vp", b);
}

const std::vector<RefreshCase> &Cases() {
  static const std::vector<RefreshCase> cases = {
      {"GrowsByOneDelivery", {}, [](RefreshTest *t) { return t->DeliverNow("four"); }, ONLY_CHANGES, 1, {}},
      {"GrowsByManyDeliveries", {}, [](RefreshTest *t) { return t->DeliverMany(40); }, ONLY_CHANGES, 40, {}},
      {"GrowsFromAnEmptyFile", [](RefreshTest *t) { t->WriteBytes("bob.vp", {}); },
       [](RefreshTest *t) { return t->DeliverMany(2); }, ONLY_CHANGES, 2, {}},
      {"AReadMark", {}, [](RefreshTest *) { return RefreshTest::MarkRead(1); }, ONLY_CHANGES, 0, {1}},
      {"AReadMarkOnTheLastRecord", {}, [](RefreshTest *) { return RefreshTest::MarkRead(3); }, ONLY_CHANGES, 0, {3}},
      {"AReadMarkAndDeliveries", {},
       [](RefreshTest *t) { return RefreshTest::MarkRead(3) && RefreshTest::MarkRead(1) && t->DeliverMany(2); },
       ONLY_CHANGES, 2, {1, 3}},
      {"AlreadyReadOpenedAgain", {}, [](RefreshTest *) { return RefreshTest::MarkRead(2); }, ONLY_CHANGES, 0, {}},
      {"NothingChanged", {}, [](RefreshTest *) { return true; }, NOTHING_CALLED, 0, {}},
      {"ListedByAnotherStation", {},
       [](RefreshTest *) {
         RECORDWALK w;
         static const LISTCALLS none = {NULL, [](LONG, const MailMsg *, LPVOID) { return (BOOL)1; }, NULL, 0};
         return VPListMailbox(&none, NULL, &w) == 1;
       },
       NOTHING_CALLED, 0, {}},
      {"CutShorter", {}, [](RefreshTest *t) { return t->CutTo(t->BoxSize() - 7); }, WHOLE_MAILBOX, 2, {}, false},
      {"CutIntoAnEarlierRecord", {},
       [](RefreshTest *t) { return t->CutTo((long long)Record("alice", "bob", "one", "first").size() + 1); },
       WHOLE_MAILBOX, 1, {}, false},
      {"ReplacedByADelete", {}, [](RefreshTest *) { return RefreshTest::DeleteNow(1); }, WHOLE_MAILBOX, 2, {}},
      {"ReplacedByADeleteOfTheLast", {}, [](RefreshTest *) { return RefreshTest::DeleteNow(3); }, WHOLE_MAILBOX, 2, {}},
      {"ReplacedByAFileOfTheSameSize", {},
       [](RefreshTest *t) { return RefreshTest::DeleteNow(1) && t->DeliverNow("one", "first", "alice"); },
       WHOLE_MAILBOX, 3, {}},
      {"ReplacedByALargerFile", {},
       [](RefreshTest *t) { return RefreshTest::DeleteNow(2) && t->DeliverMany(3); }, WHOLE_MAILBOX, 5, {}},
      {"ReplacedByACopyThatGrew", {},
       [](RefreshTest *t) {
         Bytes b = t->ReadBytes("bob.vp");
         Bytes more = Record("frank", "bob", "five", "fifth");
         b.insert(b.end(), more.begin(), more.end());
         return t->ReplaceWith(b);
       },
       WHOLE_MAILBOX, 4, {}},
      {"HalfWrittenAtTheOldEndThenADelivery",
       [](RefreshTest *t) {
         t->ThreeMessages();
         t->InChild([t] { return t->AppendRaw(HalfRecord()); });
       },
       [](RefreshTest *t) { return t->DeliverNow("four"); }, WHOLE_MAILBOX, 4, {}},
      {"HalfWrittenPastTheOldEnd", {}, [](RefreshTest *t) { return t->AppendRaw(HalfRecord()); }, WHOLE_MAILBOX, 3,
       {}, false},
      {"DamagePastTheOldEnd", {},
       [](RefreshTest *t) {
         Bytes b(DAMAGE_BYTES, 0xEE);
         Bytes r = Record("mallory", "bob", "after", "the damage");
         b.insert(b.end(), r.begin(), r.end());
         return t->AppendRaw(b);
       },
       WHOLE_MAILBOX, 4, {}, true, true},
      {"ARecordOfAnotherLayoutPastTheOldEnd", {}, [](RefreshTest *t) { return t->AppendRaw(OtherLayoutRecord()); },
       WHOLE_MAILBOX, 4, {}, false},
      {"AMarkWithANewRecordOfAnotherLayoutListed",
       [](RefreshTest *t) {
         t->ThreeMessages();
         Bytes b = OtherLayoutRecord(), r = Record("frank", "bob", "five", "fifth");
         b.insert(b.end(), r.begin(), r.end());
         t->InChild([&] { return t->AppendRaw(b); });
       },
       [](RefreshTest *) { return RefreshTest::MarkRead(1); }, WHOLE_MAILBOX, 5, {}},
      {"TheLastRecordChangedInPlace", {},
       [](RefreshTest *t) {
         return t->WriteAt((off_t)TitleAt(t->BoxSize() - (long long)Record("dave", "bob", "three", "third").size()),
                           Bytes{'T'});
       },
       WHOLE_MAILBOX, 3, {}},
      {"TheLastRecordChangedAndGrown", {},
       [](RefreshTest *t) {
         return t->WriteAt((off_t)(t->BoxSize() - 8), Bytes{'X'}) && t->DeliverNow("four");
       },
       WHOLE_MAILBOX, 4, {}},
      {"TooManyNewToWatchAndAMark", TooManyNewToWatch, [](RefreshTest *) { return RefreshTest::MarkRead(1); },
       WHOLE_MAILBOX, MAX_WATCHED_NEW + 2, {}},
      {"TooManyNewToWatchAndADelivery", TooManyNewToWatch, [](RefreshTest *t) { return t->DeliverNow("more"); },
       ONLY_CHANGES, 1, {}},
      {"TooManyNewToWatchAMarkAndADeliveryLeaveTheMarkToTheWholeList", TooManyNewToWatch,
       [](RefreshTest *t) { return RefreshTest::MarkRead(2) && t->DeliverNow("more"); }, ONLY_CHANGES, 1, {}, true,
       false, 2},
      {"AbsentThenDelivered", [](RefreshTest *) {}, [](RefreshTest *t) { return t->DeliverNow("first ever"); },
       WHOLE_MAILBOX, 1, {}},
      {"AbsentAndStillAbsent", [](RefreshTest *) {}, [](RefreshTest *) { return true; }, NOTHING_CALLED, 0, {}},
      {"RemovedAltogether", {}, [](RefreshTest *t) { return unlink(t->Path("bob.vp").c_str()) == 0; },
       WHOLE_MAILBOX, 0, {}},
  };
  return cases;
}

}  // namespace

class RefreshCaseTest : public RefreshTest, public ::testing::WithParamInterface<size_t> {};

// Each change between a list and its refresh: the path taken, what it
// handed on, and a list equal to a whole read's; and where the refresh
// left the list, the next delivery is taken up alone.
TEST_P(RefreshCaseTest, TheListIsTheFilesByTheWayItSays) {
  const RefreshCase &c = Cases()[GetParam()];
  if (c.before) c.before(this);
  else ThreeMessages();
  ASSERT_EQ(List(), 1) << VPErrorText;
  long long llListedSize = BoxSize();
  LONG lListed = end.lNumber;
  InChild([&] { return c.change(this); });
  ASSERT_EQ(Refresh(), 1) << VPErrorText;
  EXPECT_STREQ(PathName(PathOf(kept)), PathName(c.path));
  EXPECT_EQ(kept.handed.size(), c.nHanded);
  EXPECT_EQ(kept.marked, c.marked);
  if (c.path == ONLY_CHANGES && !kept.handed.empty()) {
    EXPECT_EQ(kept.handed[0], lListed + 1) << "numbered on";
  }
  if (c.lMarkLeft) {
    ASSERT_GE(kept.lines.size(), (size_t)c.lMarkLeft);
    EXPECT_EQ(kept.lines[(size_t)c.lMarkLeft - 1].substr(0, 3), "N  ") << "the limit: the mark waits for a whole list";
    ASSERT_EQ(List(), 1) << VPErrorText;
    EXPECT_EQ(kept.lines[(size_t)c.lMarkLeft - 1].substr(0, 3), "R  ");
  }
  ExpectKeptIsFresh();
  if (c.bDamagePastEnd) {
    char szDamage[160];
    VPDescribeDamage(&walk, "bob", szDamage, sizeof szDamage);
    EXPECT_EQ(std::string(szDamage), "mailbox bob.vp is damaged: bytes " + std::to_string(llListedSize) + " to " +
                                         std::to_string(llListedSize + DAMAGE_BYTES - 1) + " were skipped");
  }

  // Nothing more changed: nothing to do, where the list could end at the
  // file's end. Then one more delivery, taken up alone into that file.
  ASSERT_EQ(Refresh(), 1) << VPErrorText;
  EXPECT_STREQ(PathName(PathOf(kept)), PathName(c.bEndsWhole ? NOTHING_CALLED : WHOLE_MAILBOX));
  bool bThere = Exists("bob.vp");
  InChild([this] { return DeliverNow("later"); });
  ASSERT_EQ(Refresh(), 1) << VPErrorText;
  EXPECT_STREQ(PathName(PathOf(kept)), PathName(c.bEndsWhole && bThere ? ONLY_CHANGES : WHOLE_MAILBOX));
  EXPECT_TRUE(kept.marked.empty()) << "a mark told once";
  ASSERT_FALSE(kept.handed.empty());
  EXPECT_EQ(kept.handed.back(), end.lNumber);
  ExpectKeptIsFresh();
}

INSTANTIATE_TEST_SUITE_P(Changes, RefreshCaseTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) { return Cases()[info.param].lpName; });

// Marks made one after another are each told once, by the refresh after
// them, whatever else is watched.
TEST_F(RefreshTest, EachMarkIsToldOnce) {
  ThreeMessages();
  ASSERT_EQ(List(), 1) << VPErrorText;
  const struct {
    std::function<bool(RefreshTest *)> change;
    std::vector<LONG> marked;
  } steps[] = {
      {[](RefreshTest *) { return RefreshTest::MarkRead(1); }, {1}},
      {[](RefreshTest *t) { return t->DeliverNow("four"); }, {}},
      {[](RefreshTest *) { return RefreshTest::MarkRead(3); }, {3}},
      {[](RefreshTest *) { return RefreshTest::MarkRead(4); }, {4}},
      {[](RefreshTest *t) { return t->DeliverNow("five"); }, {}},
  };
  for (const auto &step : steps) {
    InChild([&] { return step.change(this); });
    ASSERT_EQ(Refresh(), 1) << VPErrorText;
    EXPECT_STREQ(PathName(PathOf(kept)), PathName(ONLY_CHANGES));
    EXPECT_EQ(kept.marked, step.marked);
    ExpectKeptIsFresh();
  }
}

// A delivery into a mailbox larger than the file layer's buffer: the
// refresh reads from the last record listed on, and of the earlier ones only
// the states of the new messages it watches; with nothing changed, nothing
// at all.
TEST_F(RefreshTest, OnlyTheChangedEndIsRead) {
  Bytes b;
  for (int i = 0; i < 400; i++) {
    Bytes r = Record("alice", "bob", ("m" + std::to_string(i)).c_str(), std::string(900, 'x'),
                     i % 3 ? STATE_READ : STATE_NEW);
    b.insert(b.end(), r.begin(), r.end());
  }
  WriteBytes("bob.vp", b);
  ASSERT_GT(b.size(), 2u * FILE_BUFFER_SIZE);
  ASSERT_EQ(List(), 1) << VPErrorText;
  FILEOFF lLastStart = end.lLastStart;
  int nWatched = end.nWatched;
  InChild([this] { return DeliverNow("four hundred and one"); });
  NoteBoxReads();
  ASSERT_EQ(Refresh(), 1) << VPErrorText;
  std::vector<BoxRead> reads = g_BoxReads;
  ASSERT_EQ(kept.handed, std::vector<LONG>{401});
  int nStates = 0;
  for (const BoxRead &r : reads) {
    if (r.n == 2) nStates++;
    else EXPECT_GE(r.off, (off_t)lLastStart) << r.n << " bytes read at " << r.off;
  }
  EXPECT_LE(nStates, nWatched);

  NoteBoxReads();
  ASSERT_EQ(Refresh(), 1) << VPErrorText;
  EXPECT_EQ(g_BoxReads.size(), 0u);
  EXPECT_STREQ(PathName(PathOf(kept)), PathName(NOTHING_CALLED));
  FileResetSyscalls();
  ExpectKeptIsFresh();
}

// One record read by its place: the right one, its state as stored or
// marked read on disk when asked, and still so after the mailbox grew.
TEST_F(RefreshTest, ReadListedReadsTheRecordAtItsPlace) {
  ThreeMessages();
  ASSERT_EQ(List(), 1) << VPErrorText;
  Bytes before = ReadBytes("bob.vp");
  const char *const TITLES[] = {"one", "two", "three"}, *const TEXTS[] = {"first", "second", "third"};
  for (LONG n = 1; n <= 3; n++) {
    MailMsg msg;
    char szText[64];
    MSGEXPECT expect = {NULL, kept.lines[(size_t)n - 1].c_str()};
    ASSERT_EQ(VPReadListed(&own, &end, n, kept.starts[(size_t)n - 1], &expect, 0, 0, &msg, szText, sizeof szText), 1)
        << VPErrorText;
    EXPECT_STREQ(msg.title, TITLES[n - 1]);
    EXPECT_STREQ(szText, TEXTS[n - 1]);
    EXPECT_EQ(msg.state, n == 2 ? STATE_READ : STATE_NEW);
  }
  EXPECT_EQ(ReadBytes("bob.vp"), before) << "a read without marking writes nothing";

  InChild([this] { return DeliverNow("four"); });
  MailMsg msg;
  char szText[64];
  ASSERT_EQ(VPReadListed(&own, &end, 3, kept.starts[2], NULL, 1, 0, &msg, szText, sizeof szText), 1) << VPErrorText;
  EXPECT_STREQ(msg.title, "three");
  EXPECT_EQ(msg.state, STATE_READ);
  Bytes after = ReadBytes("bob.vp");
  Bytes marked = Record("dave", "bob", "three", "third", STATE_READ);
  ASSERT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(marked.begin(), marked.end(), after.begin() + kept.starts[2])) << "marked read on disk";
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + kept.starts[2], after.begin()));

  ASSERT_EQ(Refresh(), 1) << VPErrorText;
  EXPECT_EQ(kept.marked, std::vector<LONG>{3});
  EXPECT_EQ(kept.handed, std::vector<LONG>{4});
  ExpectKeptIsFresh();
}

// A read by place refuses (VPFAIL_CHANGED) and writes nothing when the file
// or the record is not the one listed.
TEST_F(RefreshTest, ReadListedRefusesWhatIsNoLongerListed) {
  const struct {
    const char *lpWhat;
    std::function<bool(RefreshTest *)> change;  // by another process (empty: none)
    LONG lNumber;                               // the message read
    LONG lLineOf;                               // the list line it is expected to be
  } cases[] = {
      {"a delete before it (the file replaced)", [](RefreshTest *) { return RefreshTest::DeleteNow(1); }, 3, 3},
      {"the same bytes under another file", [](RefreshTest *t) { return t->ReplaceWith(t->ReadBytes("bob.vp")); }, 3,
       3},
      {"the file cut shorter", [](RefreshTest *t) { return t->CutTo(t->BoxSize() - 1); }, 3, 3},
      {"the title changed in place", [](RefreshTest *t) { return t->WriteAt((off_t)TitleAt(0), Bytes{'O'}); }, 1, 1},
      {"the line of another message", {}, 3, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lpWhat);
    ThreeMessages();
    ASSERT_EQ(List(), 1) << VPErrorText;
    if (c.change) InChild([&] { return c.change(this); });
    Bytes before = ReadBytes("bob.vp");
    MailMsg msg;
    char szText[64];
    MSGEXPECT expect = {NULL, kept.lines[(size_t)c.lLineOf - 1].c_str()};
    EXPECT_EQ(VPReadListed(&own, &end, c.lNumber, kept.starts[(size_t)c.lNumber - 1], &expect, 1, 0, &msg, szText,
                           sizeof szText),
              0);
    EXPECT_EQ(VPFailure, VPFAIL_CHANGED) << VPErrorText;
    EXPECT_EQ(ReadBytes("bob.vp"), before);
    EXPECT_FALSE(Exists("bob.lck"));
  }
}

// This station's own mark, made on a list that is up to date, is the
// list's: the next refresh finds nothing changed and tells no mark (the
// window shows the line read itself), and a delivery after it is taken up
// alone, whatever number of new messages is watched.
TEST_F(RefreshTest, OwnMarkOnAnUpToDateListLeavesNothingToRead) {
  for (bool bTooMany : {false, true}) {
    SCOPED_TRACE(bTooMany ? "more new messages than are watched" : "every new message watched");
    if (bTooMany) TooManyNewToWatch(this);
    else ThreeMessages();
    ASSERT_EQ(List(), 1) << VPErrorText;
    WaitForTheClock();
    MailMsg msg;
    char szText[64];
    ASSERT_EQ(VPReadListed(&own, &end, 1, kept.starts[0], NULL, 1, 0, &msg, szText, sizeof szText), 1) << VPErrorText;
    kept.lines[0][0] = 'R';  // as the window shows it
    ASSERT_EQ(Refresh(), 1) << VPErrorText;
    EXPECT_STREQ(PathName(PathOf(kept)), PathName(NOTHING_CALLED));
    InChild([this] { return DeliverNow("later"); });
    ASSERT_EQ(Refresh(), 1) << VPErrorText;
    EXPECT_STREQ(PathName(PathOf(kept)), PathName(ONLY_CHANGES));
    EXPECT_TRUE(kept.marked.empty());
    ExpectKeptIsFresh();
  }
}
