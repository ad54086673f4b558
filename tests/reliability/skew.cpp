// A holder whose lock is stamped far off the other stations' clocks, as
// CephFS stamps a file with the time of the client that wrote it: its lock
// looks stale to the others from the first look, and only the watch (a lock
// seen unchanged for two renewals by the looker's own clock) tells a holder
// that renews it from one that died.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/system/seams.h"
#include "skew.h"

namespace {

#define HOLDER_LOOK_MS 100       // the keeping holder's looks at its renewal: far inside a renewal period
#define BREAK_LATE_SECONDS 5     // a dead holder's lock broken this much past the stale age and the watch is late

// The longest a dead holder's lock may stand: unrenewed for the stale age
// (none of it when its time is already that old), then watched.
int LongestStandSeconds(void) {
  return LOCK_STALE_SECONDS + LOCK_WATCH_RENEWALS * LOCK_STALE_SECONDS / LOCK_RENEWALS_PER_STALE;
}

// The holder's seam: the first open of the mailbox comes right after the
// lock is taken. There the holder stops until the driver has started the
// senders; then it keeps the lock g_KeepSeconds, renewing it as long work
// does, or the driver kills it.
bool g_AtMailbox = false;
int g_KeepSeconds = 0;

int KeepingOpen(const char *path, int flags, int mode) {
  int fd = open(path, flags, mode);
  int err = errno;
  if (!g_AtMailbox && std::string_view(path).ends_with(".vp")) {
    g_AtMailbox = true;
    raise(SIGSTOP);
    for (double dEnd = NowSeconds() + g_KeepSeconds; NowSeconds() < dEnd; SleepMs(HOLDER_LOOK_MS)) VPKeepLockAlive();
  }
  errno = err;
  return fd;
}

// A station that watches a stale-looking lock before it breaks it, as the
// program does: the driver's other scenarios judge by the age alone.
void BecomeWatchingStation(const char *lpUser, const std::string &dir, int iAnswer) {
  BecomeStation(lpUser, dir, iAnswer, PAUSE_RETRY_MS);
  VPLockSettings.nWatchRenewals = LOCK_WATCH_RENEWALS;
}

int RunHolder(const BreakOptions &o, int iKeepSeconds) {
  BecomeWatchingStation(SenderName(HOLDER).c_str(), o.dirs[0], IDNO);
  JournalOpen(o.work + "/" + SenderName(HOLDER) + ".log");
  g_KeepSeconds = iKeepSeconds;
  FileSyscalls.open = KeepingOpen;
  DeliverOne(MsgId{HOLDER, 0});
  return 0;
}

// Journals "B seconds" (the monotonic clock) once its first delivery is
// done: the first of all the senders' is when the lock in the way went.
int RunSender(const BreakOptions &o, int k) {
  BecomeWatchingStation(SenderName(k).c_str(), o.dirs[1 + (size_t)k % (o.dirs.size() - 1)], IDYES);
  JournalOpen(o.work + "/" + SenderName(k) + ".log");
  g_QuestionsAsked = 0;
  for (int i = 0; i < o.rounds; i++) {
    DeliverOne(MsgId{k, i});
    if (i == 0) Journal("B %.3f", NowSeconds());
    SleepMs(SENDER_GAP_MS);
  }
  Journal("Q %d", g_QuestionsAsked);
  return 0;
}

// How far a file written through dir is stamped off this machine's clock, in seconds.
double StampOffsetSeconds(const std::string &dir) {
  long long llStamp = 0, llBefore = ClockRealtimeNs();
  VPBeginInDirectory(RECIPIENT, dir.c_str());
  BOOL bRead = VPServerNowNs(RECIPIENT, &llStamp);
  VPEndInDirectory(RECIPIENT);
  return bRead ? (double)(llStamp - llBefore) / 1e9 : 0;
}

// What one holder and the senders did.
struct Round {
  bool bHolderStopped = false;  // the holder reached its mailbox with the lock
  int holderStatus = -1;        // its exit status (128 + signal)
  Outcome out;                  // the journals
  double dFirstSeconds = -1;    // from the holder's stop (or kill) to the first sender's delivery
};

// One holder on o.dirs[0] and the senders on the other mounts, journals in
// o.work: the holder keeps its lock holdSeconds, or is killed (bKill) as
// soon as it has it, before the senders start.
Round RunRound(const BreakOptions &o, bool bKill) {
  Round r;
  pid_t holder = Spawn([&] { return RunHolder(o, bKill ? 0 : o.holdSeconds); });
  int status = 0;
  r.bHolderStopped = waitpid(holder, &status, WUNTRACED) == holder && WIFSTOPPED(status);
  if (!r.bHolderStopped) return r;
  double t0 = NowSeconds();
  if (bKill) {
    kill(holder, SIGKILL);
    r.holderStatus = WaitFor(holder);
  }
  std::vector<int> senders;
  std::vector<pid_t> kids;
  for (int k = 0; k < o.procs; k++) senders.push_back(k), kids.push_back(Spawn([&] { return RunSender(o, k); }));
  if (!bKill) {
    kill(holder, SIGCONT);
    r.holderStatus = WaitFor(holder);
  }
  for (pid_t p : kids) WaitFor(p);
  for (int k : senders)
    for (const std::string &line : ReadLines(o.work + "/" + SenderName(k) + ".log")) {
      double t;
      if (sscanf(line.c_str(), "B %lf", &t) == 1 && (r.dFirstSeconds < 0 || t - t0 < r.dFirstSeconds))
        r.dFirstSeconds = t - t0;
    }
  senders.push_back(HOLDER);
  r.out = ReadJournals(o, senders);
  return r;
}

// The checks both rounds share: the mailbox as the journals say, every
// sender's delivery there, nothing refused.
void CheckRound(const BreakOptions &o, const Round &r, bool bHolderDelivers, std::vector<std::string> *lpProblems) {
  if (!r.bHolderStopped) {
    lpProblems->push_back("the holder did not reach its mailbox with the lock");
    return;
  }
  for (const std::string &p : CheckMailbox(o, r.out)) lpProblems->push_back(p);
  for (const std::string &f : r.out.failures) lpProblems->push_back("refused: " + f);
  size_t expected = (size_t)o.procs * (size_t)o.rounds + (bHolderDelivers ? 1 : 0);
  if (r.out.delivered.size() != expected)
    lpProblems->push_back(std::to_string(r.out.delivered.size()) + " of " + std::to_string(expected) + " delivered");
}

// The holder that keeps renewing: its lock is never offered to be broken.
void CheckKeptLock(const BreakOptions &o, const Round &r, std::vector<std::string> *lpProblems) {
  CheckRound(o, r, true, lpProblems);
  if (r.holderStatus != 0) lpProblems->push_back("the holder ended with status " + std::to_string(r.holderStatus));
  if (r.out.questions > 0)
    lpProblems->push_back("a renewed lock was offered to be broken " + std::to_string(r.out.questions) + " times");
}

// The killed holder: its lock is broken in time, its message is not there.
void CheckDeadLock(const BreakOptions &o, const Round &r, std::vector<std::string> *lpProblems) {
  CheckRound(o, r, false, lpProblems);
  if (r.holderStatus != 128 + SIGKILL)
    lpProblems->push_back("the holder was not killed: status " + std::to_string(r.holderStatus));
  if (r.dFirstSeconds > LongestStandSeconds() + BREAK_LATE_SECONDS)
    lpProblems->push_back("the dead holder's lock stood " + std::to_string((int)r.dFirstSeconds) + " s");
  for (const FoundRecord &f : ScanMailboxFile(o.verifyDir + "/" + RECIPIENT + ".vp", RECIPIENT).records)
    if (f.id.sender == HOLDER) lpProblems->push_back("the killed holder's message is there");
}

}  // namespace

int RunSkewedHolder(const BreakOptions &o) {
  double t0 = NowSeconds();
  std::vector<std::string> problems;
  double dSkew = StampOffsetSeconds(o.dirs[0]) - StampOffsetSeconds(o.dirs[1]);
  printf("skewed holder: files written through the holder's mount are stamped %+.1f s off the senders'\n", dSkew);
  if (dSkew >= -LOCK_STALE_SECONDS && dSkew <= LOCK_STALE_SECONDS)
    problems.push_back("the holder's lock never looks stale to the senders by its time: the watch is not tested");

  BreakOptions kept = o, dead = o;
  kept.work = o.work + "/kept";
  dead.work = o.work + "/dead";
  std::filesystem::create_directory(kept.work);
  std::filesystem::create_directory(dead.work);
  Round k = RunRound(kept, false);
  CheckKeptLock(kept, k, &problems);
  printf("renewing holder: kept its lock %d s while %d senders x %d messages waited to break it; its delivery %s, "
         "force questions %d\n",
         o.holdSeconds, o.procs, o.rounds, k.out.delivered.count(MsgId{HOLDER, 0}) ? "went through" : "was refused",
         k.out.questions);
  std::filesystem::remove(o.verifyDir + "/" + RECIPIENT + ".vp");

  Round d = RunRound(dead, true);
  CheckDeadLock(dead, d, &problems);
  printf("killed holder: its lock broken %.1f s after the kill (at most %d s: the stale age and the watch), "
         "delivered %zu of %d, force questions %d\n",
         d.dFirstSeconds, LongestStandSeconds(), d.out.delivered.size(), o.procs * o.rounds, d.out.questions);
  printf("skewed holder: %.1f s\n", NowSeconds() - t0);
  return Report("skewed holder", problems);
}
