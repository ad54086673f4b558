// The lock's timing rules, on clocks the test drives: when a lock in the
// way turns stale, when its holder renews it, and that a lock taken over
// right before a commit stops the commit. A fake sleep moves the clocks
// instead of waiting, so the quick attempts and the waits cost no real time.
#include "platform/system/seams.h"
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

namespace {

const long long NS_PER_MS = 1000000LL;
const long long NS_PER_S = 1000000000LL;

// The station's clocks as the fake calls tell them.
long long g_llRealtimeNs = 0;
long long g_llMonotonicNs = 0;

void PutNs(struct timespec *lpTs, long long llNs) {
  lpTs->tv_sec = (time_t)(llNs / NS_PER_S);
  lpTs->tv_nsec = (long)(llNs % NS_PER_S);
}

int FakeRealtime(struct timespec *lpTs) {
  PutNs(lpTs, g_llRealtimeNs);
  return 0;
}

int FakeMonotonic(struct timespec *lpTs) {
  PutNs(lpTs, g_llMonotonicNs);
  return 0;
}

// A sleep that passes at once, with both clocks moved on by its length.
int FakeSleep(const struct timespec *lpTs, struct timespec *lpLeft) {
  long long llNs = (long long)lpTs->tv_sec * NS_PER_S + lpTs->tv_nsec;
  g_llRealtimeNs += llNs;
  g_llMonotonicNs += llNs;
  if (lpLeft) PutNs(lpLeft, 0);
  return 0;
}

// The real time now: the file server's clock, which stamps the files.
long long ServerNowNs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (long long)ts.tv_sec * NS_PER_S + ts.tv_nsec;
}

// The seconds each turn of the wait box was shown with, how many turns the
// user lets pass before Cancel, and how often the box was closed.
std::vector<int> g_WaitSeconds;
size_t g_nWaitTurnsAllowed = 0;
int g_nWaitEnds = 0;

// What another station does while this one waits, at each turn (NULL: nothing).
std::function<void()> g_lpfnEachWait;

BOOL RecordWait(LPCSTR, int iSeconds, BOOL bEnd) {
  if (bEnd) {
    g_nWaitEnds++;
    return 1;
  }
  if (g_lpfnEachWait) g_lpfnEachWait();
  g_WaitSeconds.push_back(iSeconds);
  return g_WaitSeconds.size() <= g_nWaitTurnsAllowed;
}

// Another station's lock of bob's mailbox: the name, then a token no
// acquisition of this station writes.
const Bytes OTHER_STATION_LOCK = {'b', 'o', 'b', 0, 'o', 't', 'h', 'e', 'r', ':', '7', ':', 'f', 'e', 'e', 'd', 0};

}  // namespace

class LockTimingTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    g_llRealtimeNs = ServerNowNs();
    g_llMonotonicNs = 1000 * NS_PER_S;
    ClockCalls.realtime = FakeRealtime;
    ClockCalls.monotonic = FakeMonotonic;
    ClockCalls.sleep = FakeSleep;
    g_WaitSeconds.clear();
    g_nWaitTurnsAllowed = 0;
    g_nWaitEnds = 0;
    g_lpfnEachWait = nullptr;
    lpfnPreviousWait = SetWaitBoxHook(RecordWait);
    VPLockSettings.nWatchRenewals = LOCK_WATCH_RENEWALS;
  }

  void TearDown() override {
    ClockResetCalls();
    SetWaitBoxHook(lpfnPreviousWait);
    StoreTest::TearDown();
  }

  // Another station's lock at name, stamped llAgeNs before the server's
  // time now (negative: that far ahead of it).
  void PlantLock(const std::string &name, long long llAgeNs) const {
    WriteBytes(name, OTHER_STATION_LOCK);
    struct timespec stamp[2];
    PutNs(&stamp[0], ServerNowNs() - llAgeNs);
    stamp[1] = stamp[0];
    ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), stamp, 0), 0);
  }

  // The lock file's modification time, in seconds.
  time_t LockMtime(const std::string &name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  }

  WAITBOXPROC lpfnPreviousWait = nullptr;
};

// A lock is stale once its age on the server's clock is past the stale age,
// either way: unrenewed that long, or dated further ahead, and it has then
// stood unchanged for two renewal periods (a sixth of the stale age each)
// by this station's clock, the wait box showing meanwhile. One second short
// of the age, the lock is waited for. The station's own clock may be off by
// an hour: only its progress counts, never its reading.
TEST_F(LockTimingTest, LockInTheWayIsStaleJustPastTheStaleAgeEitherWay) {
  struct Case {
    int iStaleSeconds;         // VPLockSettings.iStaleSeconds
    int iStationAheadSeconds;  // this station's clock against the server's
    long long llAgeMs;         // the lock's age on the server's clock (negative: dated ahead)
    const char *lpWhy;         // what the force question says of a stale lock; NULL: fresh, waited for
  } cases[] = {
      {30, 0, 29000, nullptr},
      {30, 0, 31000, "its lock has not been renewed for "},
      {30, 0, -1000, nullptr},
      {30, 0, -31000, "ahead of the file server's clock"},
      {30, -3600, 29000, nullptr},
      {30, 3600, 31000, "its lock has not been renewed for "},
      {30, 3600, -1000, nullptr},
      {30, -3600, -31000, "ahead of the file server's clock"},
      {10, 0, 9000, nullptr},
      {10, 0, 11000, "its lock has not been renewed for "},
      {10, 0, -9000, nullptr},
      {10, 0, -11000, "ahead of the file server's clock"},
  };
  answer = IDNO;
  for (const Case &c : cases) {
    SCOPED_TRACE("stale age " + std::to_string(c.iStaleSeconds) + " s, station " +
                 std::to_string(c.iStationAheadSeconds) + " s ahead, lock age " + std::to_string(c.llAgeMs) + " ms");
    VPLockSettings.iStaleSeconds = c.iStaleSeconds;
    g_llRealtimeNs = ServerNowNs() + c.iStationAheadSeconds * NS_PER_S;
    PlantLock("bob.lck", c.llAgeMs * NS_PER_MS);
    questions.clear();
    g_WaitSeconds.clear();
    g_nWaitTurnsAllowed = c.lpWhy ? 100000 : 0;
    EXPECT_EQ(LockMailbox("bob", 1), 0);
    if (c.lpWhy) {
      ASSERT_EQ(questions.size(), 1u) << "a stale lock is offered to be broken";
      EXPECT_TRUE(AskedToForce(0, "bob")) << questions[0];
      EXPECT_NE(questions[0].find(c.lpWhy), std::string::npos) << questions[0];
      const int iWatchSeconds = LOCK_WATCH_RENEWALS * c.iStaleSeconds / LOCK_RENEWALS_PER_STALE;
      ASSERT_FALSE(g_WaitSeconds.empty()) << "a stale lock is watched first";
      EXPECT_GE(g_WaitSeconds.back(), iWatchSeconds - 1);
      EXPECT_LE(g_WaitSeconds.back(), iWatchSeconds) << "and asked about once two renewals passed unchanged";
      EXPECT_EQ(VPFailure, VPFAIL_DECLINED);
    } else {
      EXPECT_TRUE(questions.empty()) << "a fresh lock is never offered to be broken: " << questions[0];
      EXPECT_EQ(g_WaitSeconds.size(), 1u) << "a fresh lock is waited for, until the user gives up";
      EXPECT_EQ(VPFailure, VPFAIL_CANCELLED);
    }
    EXPECT_EQ(ReadBytes("bob.lck"), OTHER_STATION_LOCK) << "the other station's lock stays";
  }
}

// A lock that nobody renews while this station waits turns stale as this
// station's clock moves on from when the wait began: the wait box shows the
// seconds waited; past the stale age the lock is watched for two renewal
// periods (10 s), and the first look after asks to break it: a dead
// holder's lock goes within the stale age and two periods.
// The quick attempts before (99 pauses of 250 ms) pass on the fake clock.
TEST_F(LockTimingTest, LockWaitedForTurnsStaleWhenTheWaitPassesTheStaleAgeAndTwoRenewals) {
  VPLockSettings.iPauseMs = 250;  // each turn of the wait: LOCK_WAIT_PAUSE_FACTOR pauses, 1 s
  PlantLock("bob.lck", 27500 * NS_PER_MS);
  g_nWaitTurnsAllowed = 20;
  answer = IDYES;
  ASSERT_EQ(LockMailbox("bob", 1), 1) << VPErrorText;
  EXPECT_EQ(g_WaitSeconds, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))
      << "waited at ages 27.5 to 29.5 s, then watched from 30.5 to 39.5 s";
  ASSERT_EQ(questions.size(), 1u) << "asked at age 40.5 s";
  EXPECT_NE(questions[0].find("its lock has not been renewed for 40 seconds"), std::string::npos) << questions[0];
  EXPECT_EQ(g_nWaitEnds, 1) << "the wait box is closed once";
  Bytes lock = ReadBytes("bob.lck");
  ASSERT_GE(lock.size(), 4u);
  EXPECT_EQ(Bytes(lock.begin(), lock.begin() + 4), (Bytes{'b', 'o', 'b', 0})) << "the broken lock is taken anew";
  EXPECT_NE(lock, OTHER_STATION_LOCK);
  EXPECT_EQ(UnlockUser("bob"), 1);
}

// A holder whose clock stamps its lock 90 s behind this station's (a share
// whose file times come from the writing station) looks stale by the age
// alone; but it renews every 5 s, so the lock never stands unchanged for two
// renewals and is never offered to be broken, however long the wait.
TEST_F(LockTimingTest, HolderWhoseClockIsBehindKeepsItsLockWhileItRenews) {
  VPLockSettings.iPauseMs = 250;  // a turn of the wait: 1 s
  PlantLock("bob.lck", 90 * NS_PER_S);
  const long long llRenewNs = (long long)LOCK_STALE_SECONDS * NS_PER_S / LOCK_RENEWALS_PER_STALE;
  long long llRenewedAt = g_llMonotonicNs;
  g_lpfnEachWait = [&] {
    if (g_llMonotonicNs - llRenewedAt < llRenewNs) return;
    llRenewedAt = g_llMonotonicNs;
    WriteBytes("bob.lck", OTHER_STATION_LOCK);  // the holder rewrites its lock, stamped by its own clock
    struct timespec stamp[2];
    PutNs(&stamp[0], ServerNowNs() - 90 * NS_PER_S);
    stamp[1] = stamp[0];
    utimensat(AT_FDCWD, Path("bob.lck").c_str(), stamp, 0);
  };
  g_nWaitTurnsAllowed = 120;
  answer = IDYES;
  EXPECT_EQ(LockMailbox("bob", 1), 0);
  EXPECT_TRUE(questions.empty()) << "a renewed lock is never offered to be broken: " << questions[0];
  EXPECT_EQ(g_WaitSeconds.size(), 121u) << "waited two minutes, until the user gave up";
  EXPECT_EQ(VPFailure, VPFAIL_CANCELLED);
  EXPECT_EQ(ReadBytes("bob.lck"), OTHER_STATION_LOCK) << "the holder's lock stays";
  g_lpfnEachWait = nullptr;
  // Once it stops renewing, the lock goes two renewals later.
  g_WaitSeconds.clear();
  g_nWaitTurnsAllowed = 120;
  ASSERT_EQ(LockMailbox("bob", 1), 1) << VPErrorText;
  EXPECT_EQ(questions.size(), 1u);
  ASSERT_FALSE(g_WaitSeconds.empty());
  EXPECT_EQ(g_WaitSeconds.back(), 9) << "watched for 10 s, then broken";
  EXPECT_EQ(UnlockUser("bob"), 1);
}

// A holder that works long rewrites its lock once stale age / 6 has passed
// on the monotonic clock since it took or last renewed it, and not a
// millisecond before; the bytes stay its own.
TEST_F(LockTimingTest, HolderRenewsItsLockEveryStaleAgeOverSixAndNotBefore) {
  for (int iStaleSeconds : {30, 12}) {
    SCOPED_TRACE("stale age " + std::to_string(iStaleSeconds) + " s");
    VPLockSettings.iStaleSeconds = iStaleSeconds;
    const long long llIntervalNs = (long long)iStaleSeconds * NS_PER_S / LOCK_RENEWALS_PER_STALE;
    ASSERT_EQ(LockMailbox("bob", 1), 1) << VPErrorText;
    const Bytes token = ReadBytes("bob.lck");
    for (int iRenewal = 1; iRenewal <= 2; iRenewal++) {
      SCOPED_TRACE("renewal " + std::to_string(iRenewal));
      struct timespec old[2] = {{1000, 0}, {1000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, Path("bob.lck").c_str(), old, 0), 0);
      g_llMonotonicNs += llIntervalNs - NS_PER_MS;
      VPKeepLockAlive();
      EXPECT_EQ(LockMtime("bob.lck"), 1000) << "not renewed a millisecond before the interval";
      g_llMonotonicNs += NS_PER_MS;
      VPKeepLockAlive();
      EXPECT_GT(LockMtime("bob.lck"), time(NULL) - 60) << "renewed once the interval has passed";
      EXPECT_EQ(ReadBytes("bob.lck"), token) << "with the holder's own bytes";
    }
    EXPECT_EQ(UnlockUser("bob"), 1);
  }
}

namespace {

// The lock whose first read-only open the other station waits for, and
// whether it is still waiting.
std::string g_TakeOverSuffix;
bool g_bTakeOverArmed = false;

// Another station breaks the lock and takes its own, at once: a new file
// renamed over the name.
void TakeOver(const char *lpLockPath) {
  std::string next = std::string(lpLockPath) + "-other";
  int fd = open(next.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0660);
  if (fd < 0) return;
  bool bWritten = write(fd, OTHER_STATION_LOCK.data(), OTHER_STATION_LOCK.size()) == (ssize_t)OTHER_STATION_LOCK.size();
  close(fd);
  if (bWritten) rename(next.c_str(), lpLockPath);
}

// The lock's token is read right before the commit: the other station acts
// just before that read.
int OpenTakingOver(const char *lpPath, int iFlags, int iMode) {
  std::string path = lpPath;
  bool bLock = path.size() > g_TakeOverSuffix.size() &&
               path.compare(path.size() - g_TakeOverSuffix.size(), g_TakeOverSuffix.size(), g_TakeOverSuffix) == 0;
  if (g_bTakeOverArmed && bLock && (iFlags & O_ACCMODE) == O_RDONLY) {
    g_bTakeOverArmed = false;
    TakeOver(lpPath);
  }
  return open(lpPath, iFlags, iMode);
}

}  // namespace

// This station stood still past the stale age right before it committed,
// and another station broke its lock and took its own: a delete renames
// nothing over the mailbox, a delivery appends nothing, and the other
// station's lock stays.
TEST_F(LockTimingTest, LockTakenOverRightBeforeTheCommitCommitsNothing) {
  const std::string user = WhoIAm;  // a delete rewrites one's own mailbox; bob delivers to himself too
  for (bool bDelete : {true, false}) {
    SCOPED_TRACE(bDelete ? "delete" : "delivery");
    std::filesystem::remove(Path(user + ".vp"));
    Deliver(user.c_str(), "one", "first");
    Deliver(user.c_str(), "two", "second");
    const Bytes before = ReadBytes(user + ".vp");
    if (!bDelete) {
      Compose("alice", "three", "third");
      lstrcpy(MasterMailMsg.recipient, user.c_str());
    }
    g_TakeOverSuffix = "/" + user + ".lck";
    g_bTakeOverArmed = true;
    FileSyscalls.open = OpenTakingOver;
    BOOL bDone = bDelete ? DeleteMessage(1) : AppendMessage();
    FileResetSyscalls();
    EXPECT_FALSE(g_bTakeOverArmed) << "the lock was read before the commit";
    EXPECT_EQ(bDone, 0);
    EXPECT_NE(std::string(VPErrorText).find("the lock of " + user + ".vp was taken over by another station"),
              std::string::npos)
        << VPErrorText;
    EXPECT_EQ(ReadBytes(user + ".vp"), before) << "the mailbox byte for byte as before";
    EXPECT_EQ(ReadBytes(user + ".lck"), OTHER_STATION_LOCK) << "the other station's lock stays";
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().rfind(user + ".tmp", 0), std::string::npos)
          << "scratch copy left: " << entry.path();
    std::filesystem::remove(Path(user + ".lck"));
  }
}

// check-share's look at the server's clock: a probe stamped within this
// station's own time of the write cannot tell the two clocks apart (the
// files may follow the writer's clock); a station an hour off sees the
// difference.
TEST_F(LockTimingTest, ShareCheckTellsWhenTheServersClockCannotBeToldFromOurs) {
  const struct {
    int iStationAheadSeconds;  // this station's clock against the one that stamps the files
    BOOL bOurs;                // the check cannot tell them apart
  } cases[] = {{0, 1}, {3600, 0}, {-3600, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("station " + std::to_string(c.iStationAheadSeconds) + " s ahead");
    g_llRealtimeNs = ServerNowNs() + c.iStationAheadSeconds * NS_PER_S;
    SHARECHECK check;
    ASSERT_EQ(VPCheckShare(dir.c_str(), "bob", &check), 1) << check.iError;
    EXPECT_TRUE(check.bClockRead);
    EXPECT_EQ(check.bClockIsOurs, c.bOurs);
    if (!c.bOurs) {
      EXPECT_NEAR((double)check.llClockSkewMs, -1000.0 * c.iStationAheadSeconds, 1000.0);
    }
  }
}
