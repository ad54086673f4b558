// Stale locks met by several stations at once, and a holder that stands
// still with its lock: nothing that was reported delivered may be lost or
// doubled, and a live lock is never broken.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <map>

#include "platform/system/seams.h"
#include "breakers.h"

const char RECIPIENT[] = "rcpta";

namespace {

#define OWNER_PREFILL 300         // messages in the owner's mailbox before its delete

std::string LockPath(const std::string &dir) { return dir + "/" + RECIPIENT + ".lck"; }

// A lock as a station leaves it that died an hour ago.
void PlantStaleLock(const std::string &dir) {
  std::string path = LockPath(dir);
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0660);
  if (fd < 0) return;
  if (write(fd, "dead\0gone:1:0", 14) != 14) perror("stale lock");
  close(fd);
  struct timespec old[2];
  clock_gettime(CLOCK_REALTIME, &old[0]);
  old[0].tv_sec -= 3600;
  old[1] = old[0];
  utimensat(AT_FDCWD, path.c_str(), old, 0);
}

}  // namespace

bool DeliverOne(const MsgId &id) {
  ComposeMessage(id);
  lstrcpy(MasterMailMsg.recipient, RECIPIENT);
  if (AppendMessage()) {
    Journal("D %d %d", id.sender, id.seq);
    return true;
  }
  Journal("F %d %d %s", id.sender, id.seq, VPErrorText);
  return false;
}

Outcome ReadJournals(const BreakOptions &o, const std::vector<int> &senders) {
  Outcome out;
  for (int k : senders)
    for (const std::string &line : ReadLines(o.work + "/" + SenderName(k) + ".log")) {
      MsgId id;
      int q;
      if (sscanf(line.c_str(), "D %d %d", &id.sender, &id.seq) == 2) out.delivered.insert(id);
      else if (sscanf(line.c_str(), "F %d %d", &id.sender, &id.seq) == 2) out.failed.insert(id), out.failures.push_back(line);
      else if (sscanf(line.c_str(), "X %d %d", &id.sender, &id.seq) == 2) out.deleted.insert(id);
      else if (line.compare(0, 2, "Y ") == 0) out.failures.push_back(line);
      else if (sscanf(line.c_str(), "Q %d", &q) == 1) out.questions += q;
    }
  return out;
}

std::vector<std::string> CheckMailbox(const BreakOptions &o, const Outcome &out) {
  std::vector<std::string> problems;
  MailboxScan scan = ScanMailboxFile(o.verifyDir + "/" + RECIPIENT + ".vp", RECIPIENT);
  if (!scan.error.empty()) problems.push_back("mailbox damaged: " + scan.error);
  if (scan.cutOffset >= 0) problems.push_back("a record cut short at the end");
  std::map<MsgId, int> seen;
  for (const FoundRecord &r : scan.records) seen[r.id]++;
  for (const MsgId &id : out.deleted)
    if (seen.count(id)) problems.push_back(IdText(id) + " was deleted, but is there");
  for (const MsgId &id : out.delivered)
    if (!out.deleted.count(id) && seen[id] != 1) problems.push_back(IdText(id) + " reported delivered, found " + std::to_string(seen[id]) + " times");
  for (const MsgId &id : out.failed)
    if (seen.count(id)) problems.push_back(IdText(id) + " reported failed, but is there");
  if (FileExists(LockPath(o.verifyDir))) problems.push_back("a lock was left behind");
  for (const std::string &name : FilesEndingWith(o.verifyDir, ""))
    if (name.find(".lck-") != std::string::npos || name.find(".now-") != std::string::npos)
      problems.push_back("a lock's scratch name was left: " + name);
  return problems;
}

int Report(const char *lpWhat, const std::vector<std::string> &problems) {
  for (const std::string &p : problems) printf("  problem: %s\n", p.c_str());
  printf("%s: %zu problems\n", lpWhat, problems.size());
  return problems.empty() ? 0 : 1;
}

namespace {

int RunBreaker(const BreakOptions &o, int k, int round) {
  BecomeStation(SenderName(k).c_str(), o.dirs[(size_t)k % o.dirs.size()], IDYES, PAUSE_RETRY_MS);
  JournalOpen(o.work + "/" + SenderName(k) + ".log");
  g_QuestionsAsked = 0;
  DeliverOne(MsgId{k, round});
  Journal("Q %d", g_QuestionsAsked);
  return 0;
}

}  // namespace

int RunBreakers(const BreakOptions &o) {
  double t0 = NowSeconds();
  std::vector<int> senders;
  for (int k = 0; k < o.procs; k++) senders.push_back(k);
  for (int round = 0; round < o.rounds; round++) {
    PlantStaleLock(o.verifyDir);
    std::vector<pid_t> kids;
    for (int k : senders) kids.push_back(Spawn([&] { return RunBreaker(o, k, round); }));
    for (pid_t p : kids) WaitFor(p);
  }
  Outcome out = ReadJournals(o, senders);
  std::vector<std::string> problems = CheckMailbox(o, out);
  for (const std::string &f : out.failures) problems.push_back("a breaker gave up: " + f);
  size_t expected = (size_t)o.procs * (size_t)o.rounds;
  if (out.delivered.size() != expected)
    problems.push_back(std::to_string(out.delivered.size()) + " of " + std::to_string(expected) + " delivered");
  printf("breakers: %d rounds of %d senders at one stale lock on %zu mount(s), %.1f s\n", o.rounds, o.procs,
         o.dirs.size(), NowSeconds() - t0);
  printf("delivered %zu of %zu, failed %zu, force questions %d (one breaker a round wins, the rest wait)\n",
         out.delivered.size(), expected, out.failed.size(), out.questions);
  return Report("breakers", problems);
}

namespace {

// The holder's seam: the first open of the mailbox (a delivery), or the
// first write after the scratch file was opened (the copy of a delete),
// comes after the lock is taken and before anything is committed: there the
// process stops.
enum StopAt { STOP_AT_MAILBOX, STOP_IN_COPY, STOPPED };
StopAt g_StopAt = STOP_AT_MAILBOX;
bool g_ScratchOpen = false;

bool EndsWith(const char *path, const char *lpEnd) {
  size_t n = strlen(path), m = strlen(lpEnd);
  return n > m && strcmp(path + n - m, lpEnd) == 0;
}

int StoppingOpen(const char *path, int flags, int mode) {
  int fd = open(path, flags, mode);
  if (g_StopAt == STOP_AT_MAILBOX && EndsWith(path, ".vp")) {
    g_StopAt = STOPPED;
    raise(SIGSTOP);
  }
  if (IsScratchName(path)) g_ScratchOpen = true;
  return fd;
}

ssize_t StoppingPwrite(int fd, const void *p, size_t n, off_t off) {
  if (g_StopAt == STOP_IN_COPY && g_ScratchOpen) {
    g_StopAt = STOPPED;
    raise(SIGSTOP);
  }
  return pwrite(fd, p, n, off);
}

// The owner fills its mailbox, then deletes its first message and stops in
// the middle of the copy. Journals "X sender seq" for a message it deleted,
// "Y reason" for a delete that failed.
void DeleteAndStop(void) {
  for (int i = 0; i < OWNER_PREFILL; i++) DeliverOne(MsgId{HOLDER, i});
  g_StopAt = STOP_IN_COPY;
  if (DeleteMessage(1)) Journal("X %d %d", HOLDER, 0);
  else Journal("Y %s", VPErrorText);
}

int RunHolder(const BreakOptions &o) {
  BecomeStation(o.stopInDelete ? RECIPIENT : SenderName(HOLDER).c_str(), o.dirs[0], IDNO, PAUSE_RETRY_MS);
  JournalOpen(o.work + "/" + SenderName(HOLDER) + ".log");
  FileSyscalls.open = StoppingOpen;
  FileSyscalls.pwrite = StoppingPwrite;
  if (o.stopInDelete) {
    g_StopAt = STOPPED;
    DeleteAndStop();
  } else {
    DeliverOne(MsgId{HOLDER, 0});
  }
  return 0;
}

int RunSender(const BreakOptions &o, int k) {
  BecomeStation(SenderName(k).c_str(), o.dirs[(size_t)(k + 1) % o.dirs.size()], IDYES, PAUSE_RETRY_MS);
  JournalOpen(o.work + "/" + SenderName(k) + ".log");
  g_QuestionsAsked = 0;
  for (int i = 0; i < o.rounds; i++) {
    DeliverOne(MsgId{k, i});
    SleepMs(SENDER_GAP_MS);
  }
  Journal("Q %d", g_QuestionsAsked);
  return 0;
}

}  // namespace

int RunPausedHolder(const BreakOptions &o) {
  double t0 = NowSeconds();
  pid_t holder = Spawn([&] { return RunHolder(o); });
  int status = 0;
  if (waitpid(holder, &status, WUNTRACED) != holder || !WIFSTOPPED(status)) {
    printf("paused holder: the holder did not stop at its mailbox\n");
    return 1;
  }
  std::vector<int> senders;
  std::vector<pid_t> kids;
  for (int k = 0; k < o.procs; k++) senders.push_back(k), kids.push_back(Spawn([&] { return RunSender(o, k); }));
  SleepMs(o.holdSeconds * 1000);
  kill(holder, SIGCONT);
  int holderStatus = WaitFor(holder);
  for (pid_t p : kids) WaitFor(p);
  senders.push_back(HOLDER);
  Outcome out = ReadJournals(o, senders);
  std::vector<std::string> problems = CheckMailbox(o, out);
  if (holderStatus != 0) problems.push_back("the holder ended with status " + std::to_string(holderStatus));
  bool bStale = o.holdSeconds > LOCK_STALE_SECONDS + 2;
  // What the holder committed: its delivery, or the delete of its first message.
  bool bHolderCommitted = o.stopInDelete ? out.deleted.count(MsgId{HOLDER, 0}) > 0 : out.delivered.count(MsgId{HOLDER, 0}) > 0;
  size_t sent = (size_t)o.procs * (size_t)o.rounds;
  if (!bStale && (out.questions > 0 || !bHolderCommitted))
    problems.push_back("a lock younger than the stale age was offered to be broken or lost");
  if (bStale && bHolderCommitted) problems.push_back("the holder committed through a lock that was taken from it");
  if (out.failures.size() != (bHolderCommitted ? 0u : 1u))
    problems.push_back(std::to_string(out.failures.size()) + " operations failed");
  for (const std::string &f : out.failures)
    if (f.find("taken over by another station") == std::string::npos) problems.push_back("unclear failure: " + f);
  size_t nOthers = 0;
  for (const MsgId &id : out.delivered) nOthers += id.sender != HOLDER;
  printf("paused holder: stopped %d s holding the lock, %d senders x %d messages, %.1f s\n", o.holdSeconds, o.procs,
         o.rounds, NowSeconds() - t0);
  printf("delivered %zu of %zu, the holder's %s %s, force questions %d\n", nOthers, sent,
         o.stopInDelete ? "delete" : "delivery", bHolderCommitted ? "went through" : "was refused (its lock was broken)",
         out.questions);
  return Report("paused holder", problems);
}
