// Crash trials: a station that delivers to, fetches from or deletes in one
// mailbox is killed with SIGKILL, either after a random delay or from inside
// a chosen system call of the file layer's seam (before it, after it, or for
// a write half-way through it). After each kill a checker station reads the
// mailbox byte by byte, settles the stale lock through the force question and
// delivers once more.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>

#include "platform/system/seams.h"
#include "crash.h"

namespace {

#define OWNER 0                // the mailbox is rcpta's
#define VICTIM_SENDER 0        // the killed station delivers as senda
#define CHECKER_SENDER 1       // the checker's deliveries come from sendb
#define MAX_OPS_PER_VICTIM 3   // operations a victim starts before it stops by itself
#define MAX_NTH_CALL 6         // the kill comes at the 1st..6th call of its kind: within the first ops
#define TIMER_KILL_MAX_US 6000 // a few operations' time on a local disk
#define TIMER_PERCENT 40       // trials killed by the clock rather than at a system call
#define RECORD_CUT_PERCENT 15  // trials that cut a delivery's record half-way
#define MAILBOX_TRIM_AT 30     // the checker deletes the oldest messages beyond this
#define MAILBOX_TRIM_TO 15

enum Role { ROLE_DELIVER, ROLE_FETCH, ROLE_DELETE, ROLE_COUNT };
enum Call { CALL_OPEN, CALL_PWRITE, CALL_FSYNC, CALL_RENAME, CALL_UNLINK, CALL_CLOSE, CALL_TIMER, CALL_COUNT };
enum When { KILL_BEFORE, KILL_AFTER, KILL_MIDWAY, WHEN_COUNT };  // midway: a write cut short

const char *const RoleNames[ROLE_COUNT] = {"deliver", "fetch", "delete"};
const char *const CallNames[CALL_COUNT] = {"open", "pwrite", "fsync", "rename", "unlink", "close", "timer"};
const char *const WhenNames[WHEN_COUNT] = {"before", "after", "midway"};

// The system calls each role makes, where a kill can land.
// The write that makes a record and the rename that replaces a mailbox are
// listed twice: they are the moments that matter most.
const std::vector<int> CallsOf[ROLE_COUNT] = {
    {CALL_OPEN, CALL_PWRITE, CALL_PWRITE, CALL_FSYNC, CALL_UNLINK, CALL_CLOSE},
    {CALL_OPEN, CALL_PWRITE, CALL_UNLINK, CALL_CLOSE},
    {CALL_OPEN, CALL_PWRITE, CALL_FSYNC, CALL_RENAME, CALL_RENAME, CALL_UNLINK, CALL_CLOSE},
};

struct KillPlan {
  int role;       // Role
  int call;       // Call: where the kill lands (CALL_TIMER: after a delay)
  int nth;        // the nth call of that kind
  int when;       // When
  int delayUs;    // for CALL_TIMER
  int ops;        // operations the victim starts
  long count;     // messages in the mailbox now
  int firstSeq;   // the victim's first delivery
  unsigned rnd;   // the victim's own choices
};

// ---------------------------------------------------------------------------
// The victim
// ---------------------------------------------------------------------------
KillPlan g_Plan;
int g_Seen;

[[noreturn]] void Die(void) {
  kill(getpid(), SIGKILL);
  for (;;) pause();
}

bool Due(int call) { return g_Plan.call == call && ++g_Seen == g_Plan.nth; }

template <typename F>
auto AroundCall(int call, F f) -> decltype(f()) {
  bool due = Due(call);
  if (due && g_Plan.when == KILL_BEFORE) Die();
  auto r = f();
  if (due) Die();
  return r;
}

void InstallKillers(void) {
  FileSyscalls.open = [](const char *p, int f, int m) { return AroundCall(CALL_OPEN, [&] { return open(p, f, m); }); };
  FileSyscalls.pwrite = [](int fd, const void *b, size_t n, off_t off) -> ssize_t {
    if (g_Plan.when == KILL_MIDWAY && n > 1 && Due(CALL_PWRITE)) {
      ssize_t w = pwrite(fd, b, 1 + NextRandom(&g_Plan.rnd) % (n - 1), off);
      (void)w;
      Die();
    }
    if (g_Plan.when == KILL_MIDWAY) return pwrite(fd, b, n, off);
    return AroundCall(CALL_PWRITE, [&] { return pwrite(fd, b, n, off); });
  };
  FileSyscalls.fsync = [](int fd) { return AroundCall(CALL_FSYNC, [&] { return fsync(fd); }); };
  FileSyscalls.rename = [](const char *a, const char *b) { return AroundCall(CALL_RENAME, [&] { return rename(a, b); }); };
  FileSyscalls.unlink = [](const char *p) { return AroundCall(CALL_UNLINK, [&] { return unlink(p); }); };
  FileSyscalls.close = [](int fd) { return AroundCall(CALL_CLOSE, [&] { return close(fd); }); };
}

int RunVictim(const CrashOptions &o, const KillPlan &plan) {
  g_Plan = plan;
  g_Seen = 0;
  std::string me = plan.role == ROLE_DELIVER ? SenderName(VICTIM_SENDER) : RecipientName(OWNER);
  BecomeStation(me.c_str(), o.dir, IDNO, 1);
  JournalOpen(o.work + "/victim.log");
  InstallKillers();
  long count = plan.count;
  unsigned rnd = plan.rnd;
  for (int i = 0; i < plan.ops; i++) {
    if (plan.role == ROLE_DELIVER) {
      MsgId id = {VICTIM_SENDER, plan.firstSeq + i};
      ComposeMessage(id);
      lstrcpy(MasterMailMsg.recipient, RecipientName(OWNER).c_str());
      Journal("B D %d", id.seq);
      BOOL ok = AppendMessage();
      Journal("E D %d %d %s", id.seq, ok, VPErrorText);
      continue;
    }
    if (count == 0) break;
    char op = plan.role == ROLE_FETCH ? 'F' : 'X';
    LONG n = 1 + (LONG)(NextRandom(&rnd) % (unsigned)count);
    Journal("B %c %d", op, (int)n);
    BOOL ok = plan.role == ROLE_FETCH ? ReadMessage(n) : DeleteMessage(n);
    Journal("E %c %d %d %s", op, (int)n, ok, VPErrorText);
    if (ok && plan.role == ROLE_DELETE) count--;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The checker
// ---------------------------------------------------------------------------

// What the checker knows the mailbox holds.
struct Model {
  std::vector<MsgId> ids;    // in order
  std::set<MsgId> read;      // fetched: their state must be read
  int nextVictimSeq = 0;
  int nextProbeSeq = 0;
};

// The operation the victim had started and not finished when it died.
struct InFlight {
  bool active = false;
  char op = 0;   // 'D', 'F' or 'X'
  int arg = 0;   // the seq delivered, or the message number
};

struct Figures {
  int trials = 0, killedInFlight = 0, applied = 0, notApplied = 0, cutTails = 0, staleLocks = 0, tmpLeft = 0;
  int byRole[ROLE_COUNT] = {0, 0, 0};
  int byCall[CALL_COUNT] = {0};
  int opsCompleted = 0;
};

std::string VpPath(const CrashOptions &o) { return o.dir + "/" + RecipientName(OWNER) + ".vp"; }

// Replays the victim's journal on the model; the unfinished operation is left in *lpFlight.
void Replay(const CrashOptions &o, Model &m, InFlight *lpFlight, Figures &f, std::vector<std::string> &problems) {
  *lpFlight = InFlight();
  for (const std::string &line : ReadLines(o.work + "/victim.log")) {
    char op;
    int arg, ok;
    if (sscanf(line.c_str(), "B %c %d", &op, &arg) == 2) {
      *lpFlight = {true, op, arg};
      continue;
    }
    if (sscanf(line.c_str(), "E %c %d %d", &op, &arg, &ok) != 3) continue;
    lpFlight->active = false;
    if (!ok) {
      problems.push_back("a " + std::string(1, op) + " operation failed: " + line);
      continue;
    }
    f.opsCompleted++;
    if (op == 'D') m.ids.push_back({VICTIM_SENDER, arg});
    else if (arg < 1 || arg > (int)m.ids.size()) problems.push_back("journal names message " + std::to_string(arg) + " beyond the mailbox");
    else if (op == 'F') m.read.insert(m.ids[(size_t)arg - 1]);
    else m.ids.erase(m.ids.begin() + arg - 1);
  }
}

std::vector<MsgId> IdsOf(const MailboxScan &scan) {
  std::vector<MsgId> ids;
  for (const FoundRecord &r : scan.records) ids.push_back(r.id);
  return ids;
}

// Checks the mailbox after a kill against the model and the unfinished
// operation; brings the model up to what was found.
void CheckAfterKill(const CrashOptions &o, Model &m, const InFlight &fl, Figures &f, std::vector<std::string> &problems) {
  const char *owner = "rcpta";
  MailboxScan scan = ScanMailboxFile(VpPath(o), owner);
  if (!scan.error.empty()) problems.push_back("after the kill: " + scan.error);
  std::vector<MsgId> done = m.ids, found = IdsOf(scan);
  if (fl.active && fl.op == 'D') done.push_back({VICTIM_SENDER, fl.arg});
  if (fl.active && fl.op == 'X' && fl.arg >= 1 && fl.arg <= (int)done.size()) done.erase(done.begin() + fl.arg - 1);
  MsgId maybeRead = {-1, -1};
  if (fl.active && fl.op == 'F' && fl.arg >= 1 && fl.arg <= (int)m.ids.size()) maybeRead = m.ids[(size_t)fl.arg - 1];
  // A fetch changes no message list, only the state of its message.
  bool fetchDone = maybeRead.seq >= 0 && !m.read.count(maybeRead) && (size_t)fl.arg <= scan.records.size() &&
                   scan.records[(size_t)fl.arg - 1].state == STATE_READ;
  if (found != m.ids && !(fl.active && found == done))
    problems.push_back("after the kill the mailbox holds " + std::to_string(found.size()) + " messages, expected " +
                       std::to_string(m.ids.size()) + (fl.active ? " or " + std::to_string(done.size()) : ""));
  if (fl.active) {
    f.killedInFlight++;
    bool applied = fl.op == 'F' ? fetchDone : found == done;
    (applied ? f.applied : f.notApplied)++;
  }
  if (scan.cutOffset >= 0) {
    f.cutTails++;
    Bytes whole = ExpectedRecord({VICTIM_SENDER, fl.arg}, owner, STATE_NEW);
    bool prefix = fl.active && fl.op == 'D' && scan.cutBytes.size() < whole.size() &&
                  memcmp(scan.cutBytes.data(), whole.data(), scan.cutBytes.size()) == 0;
    if (!prefix) problems.push_back("a cut record at the end that no unfinished delivery explains");
  }
  for (const FoundRecord &r : scan.records) {
    bool mustBeRead = m.read.count(r.id) > 0;
    if (r.id == maybeRead && r.state == STATE_READ) m.read.insert(r.id);
    else if ((r.state == STATE_READ) != mustBeRead)
      problems.push_back(IdText(r.id) + (mustBeRead ? " lost its read state" : " is marked read unfetched"));
  }
  m.ids = found;
}

// Delivers one message as the checker; a stale lock must make the delivery
// ask, fail on No with the mailbox unchanged, and succeed on Yes.
void ProbeDelivery(const CrashOptions &o, Model &m, Figures &f, std::vector<std::string> &problems) {
  std::string lck = o.dir + "/rcpta.lck";
  bool stale = FileExists(lck);
  MsgId probe = {CHECKER_SENDER, m.nextProbeSeq++};
  ComposeMessage(probe);
  lstrcpy(MasterMailMsg.recipient, "rcpta");
  g_QuestionsAsked = 0;
  g_ForceAnswer = IDNO;
  if (stale) {
    f.staleLocks++;
    // The killed station renews its lock no more: let the stale age pass.
    struct timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 2 * LOCK_STALE_SECONDS;
    old[1] = old[0];
    utimensat(AT_FDCWD, lck.c_str(), old, AT_SYMLINK_NOFOLLOW);
    Bytes before = ReadFileBytes(VpPath(o));
    if (AppendMessage()) problems.push_back("a delivery went through a stale lock answered No");
    if (g_QuestionsAsked != 1) problems.push_back("a stale lock was not asked about");
    if (!strstr(VPErrorText, "rcpta did not receive the message")) problems.push_back(std::string("unclear: ") + VPErrorText);
    if (ReadFileBytes(VpPath(o)) != before || !FileExists(lck)) problems.push_back("No to the force question changed files");
    g_ForceAnswer = IDYES;
  }
  if (!AppendMessage()) problems.push_back(std::string("the delivery after the kill failed: ") + VPErrorText);
  if (!stale && g_QuestionsAsked) problems.push_back("a question was asked without a stale lock");
  if (FileExists(lck)) problems.push_back("the delivery after the kill left its lock");
  m.ids.push_back(probe);
  MailboxScan scan = ScanMailboxFile(VpPath(o), "rcpta");
  if (!scan.error.empty() || scan.cutOffset >= 0 || IdsOf(scan) != m.ids)
    problems.push_back("the delivery after the kill does not read back: " + scan.error);
  m.ids = IdsOf(scan);
}

// Deletes the oldest messages as the owner, so the mailbox stays small.
void Trim(const CrashOptions &o, Model &m, std::vector<std::string> &problems) {
  g_ForceAnswer = IDNO;
  while (m.ids.size() > MAILBOX_TRIM_TO) {
    if (!DeleteMessage(1)) {
      problems.push_back(std::string("the checker's delete failed: ") + VPErrorText);
      return;
    }
    m.read.erase(m.ids.front());
    m.ids.erase(m.ids.begin());
  }
  MailboxScan scan = ScanMailboxFile(VpPath(o), "rcpta");
  if (IdsOf(scan) != m.ids) problems.push_back("the checker's deletes do not read back");
  if (FileExists(o.dir + "/rcpta.lck")) problems.push_back("a delete left rcpta.lck");
  for (const std::string &name : ScratchFiles(o.dir, "rcpta")) problems.push_back("a delete left " + name);
}

KillPlan ChoosePlan(unsigned *lpRnd, const Model &m) {
  KillPlan p{};
  p.role = m.ids.empty() ? ROLE_DELIVER : (int)(NextRandom(lpRnd) % ROLE_COUNT);
  const std::vector<int> &calls = CallsOf[p.role];
  unsigned kind = NextRandom(lpRnd) % 100;
  if (kind < TIMER_PERCENT) p.call = CALL_TIMER;
  else p.call = calls[NextRandom(lpRnd) % calls.size()];
  p.nth = 1 + (int)(NextRandom(lpRnd) % MAX_NTH_CALL);
  p.when = p.call == CALL_PWRITE ? (int)(NextRandom(lpRnd) % WHEN_COUNT) : (int)(NextRandom(lpRnd) % 2);
  p.delayUs = (int)(NextRandom(lpRnd) % TIMER_KILL_MAX_US);
  p.ops = 1 + (int)(NextRandom(lpRnd) % MAX_OPS_PER_VICTIM);
  if (kind >= 100 - RECORD_CUT_PERCENT) {
    // A delivery's record cut short: each delivery writes its lock's name,
    // then its record, so the even writes are records.
    p.role = ROLE_DELIVER;
    p.call = CALL_PWRITE;
    p.when = KILL_MIDWAY;
    p.nth = 2 * (1 + (int)(NextRandom(lpRnd) % (unsigned)p.ops));
  }
  p.count = (long)m.ids.size();
  p.firstSeq = m.nextVictimSeq;
  p.rnd = NextRandom(lpRnd) | 1;
  return p;
}

void RunTrial(const CrashOptions &o, unsigned *lpRnd, Model &m, Figures &f, std::vector<std::string> &problems) {
  KillPlan plan = ChoosePlan(lpRnd, m);
  m.nextVictimSeq += plan.ops;
  unlink((o.work + "/victim.log").c_str());
  bool hadTmp = !ScratchFiles(o.dir, "rcpta").empty();
  pid_t pid = Spawn([&] { return RunVictim(o, plan); });
  if (plan.call == CALL_TIMER) {
    struct timespec ts = {0, (long)plan.delayUs * 1000L};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
  }
  int status = WaitFor(pid);
  if (status != 0 && status != 128 + SIGKILL) problems.push_back("the victim ended with status " + std::to_string(status));
  f.trials++;
  f.byRole[plan.role]++;
  f.byCall[plan.call]++;
  size_t before = problems.size();
  InFlight fl;
  Replay(o, m, &fl, f, problems);
  CheckAfterKill(o, m, fl, f, problems);
  if (!hadTmp && !ScratchFiles(o.dir, "rcpta").empty()) f.tmpLeft++;
  ProbeDelivery(o, m, f, problems);
  if (m.ids.size() > MAILBOX_TRIM_AT) Trim(o, m, problems);
  if (problems.size() > before)
    fprintf(stderr, "trial %d: %s killed at %s #%d %s (op in flight: %c %d)\n", f.trials, RoleNames[plan.role],
            CallNames[plan.call], plan.nth, WhenNames[plan.when], fl.active ? fl.op : '-', fl.arg);
}

}  // namespace

int RunCrashTrials(const CrashOptions &o) {
  // The checker is the only station left when it looks: no pause, so a stale
  // lock's hundred attempts cost nothing.
  BecomeStation("rcpta", o.dir, IDNO, 0);
  Model m;
  Figures f;
  std::vector<std::string> problems;
  unsigned rnd = 0x9E3779B9u ^ (unsigned)o.seed;
  NextRandom(&rnd);
  double t0 = NowSeconds();
  while (f.trials < o.trials && NowSeconds() - t0 < o.seconds && problems.size() < 20)
    RunTrial(o, &rnd, m, f, problems);
  if (!m.ids.empty()) Trim(o, m, problems);
  printf("crash trials: %d in %.1f s (deliver %d, fetch %d, delete %d); %d operations completed before kills\n",
         f.trials, NowSeconds() - t0, f.byRole[0], f.byRole[1], f.byRole[2], f.opsCompleted);
  printf("kill points:");
  for (int c = 0; c < CALL_COUNT; c++) printf(" %s %d", CallNames[c], f.byCall[c]);
  printf("\nkilled inside an operation: %d (found done %d, found undone %d); cut records at the end %d, "
         "stale locks %d (each: No kept it, Yes broke it), scratch files left %d\n",
         f.killedInFlight, f.applied, f.notApplied, f.cutTails, f.staleLocks, f.tmpLeft);
  printf("%zu problems\n", problems.size());
  for (const std::string &p : problems) printf("  problem: %s\n", p.c_str());
  return problems.empty() && f.trials > 0 ? 0 : 1;
}
