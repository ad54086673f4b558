// Many stations on one mail directory (or on several mounts of it): sender
// processes deliver to a shared set of recipients while each recipient lists,
// fetches and deletes in its own mailbox; afterwards every mailbox must hold
// exactly what was delivered to it minus what its owner deleted, byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "many.h"
#include "mailfile.h"

namespace {

#define OWNER_PAUSE_MIN_MS 1   // owners pause between operations so senders get the lock too
#define OWNER_PAUSE_SPREAD_MS 4
// An idle station: longer than a network file system's attribute cache holds
// an entry unasked (1 s for FUSE), shorter than a share's own cache may keep
// it (20 s for sshfs), so what the station saw last may be stale by now.
#define NOISE_BLOCK 512   // the noise process's writes
#define NOISE_BLOCKS 64
#define NOISE_BURST_MIN_S 0.02   // bursts of 20 to 220 ms
#define NOISE_BURST_STEP_S 0.002
#define NOISE_QUIET_MIN_MS 10    // and quiet spells of 10 to 100 ms
#define NOISE_QUIET_SPREAD_MS 90

#define IDLE_MIN_MS 1100
#define IDLE_SPREAD_MS 1400

void MaybeIdle(const ManyOptions &o, unsigned *lpRnd) {
  if (o.idlePercent > 0 && NextRandom(lpRnd) % 100 < (unsigned)o.idlePercent)
    SleepMs(IDLE_MIN_MS + (int)(NextRandom(lpRnd) % IDLE_SPREAD_MS));
}

// The longest each kind of operation took in this process, lock wait
// included, in milliseconds: how long a station may find a mailbox locked.
enum OpKind { OP_DELIVER, OP_LIST, OP_FETCH, OP_DELETE, OP_KINDS };
double g_LongestMs[OP_KINDS];

template <typename F>
auto Timed(int iKind, F f) -> decltype(f()) {
  double t0 = NowSeconds();
  auto r = f();
  double ms = (NowSeconds() - t0) * 1000;
  if (ms > g_LongestMs[iKind]) g_LongestMs[iKind] = ms;
  return r;
}

void JournalLongest(void) {
  Journal("T %.0f %.0f %.0f %.0f", g_LongestMs[OP_DELIVER], g_LongestMs[OP_LIST], g_LongestMs[OP_FETCH],
          g_LongestMs[OP_DELETE]);
}

// What one owner saw while the senders ran.
struct OwnerCounts {
  int lists = 0, listsGaveUp = 0, fetches = 0, deletes = 0, failedOps = 0, garbled = 0;
};

std::string StopFile(const ManyOptions &o) { return o.work + "/stop"; }

bool SameAsSent(const MailMsg &m, const std::string &text, const char *lpOwner, MsgId *lpId) {
  if (!ParseTitle(m.title, lpId)) return false;
  return SenderName(lpId->sender) == m.sender && lstrcmp(m.recipient, lpOwner) == 0 &&
         text == ExpectedText(*lpId) && m.textLen == (LONG)text.size() + 1;
}

// The list refresh: reads every record under the lock, without forcing.
// Returns the number of records, -1 when the lock was not had.
long ListOwnMailbox(OwnerCounts &c) {
  if (!LockMailbox(WhoIAm, 0)) {
    c.listsGaveUp++;
    return -1;
  }
  long n = 0;
  HFILE h = OpenVPFile(WhoIAm, "vp", OF_READ);
  if (h != HFILE_ERROR) {
    RECORDWALK walk;
    for (const StoredMessage &r : ReadRecords(h, &walk)) {
      MsgId id;
      if (!SameAsSent(r.msg, r.text.c_str(), WhoIAm, &id)) c.garbled++;
      n++;
    }
    c.garbled += walk.nDamaged + (walk.lCutAt >= 0);  // no station died: nothing may be damaged
    _lclose(h);
  }
  UnlockUser(WhoIAm);
  c.lists++;
  return n;
}

// Fetches message n and checks it against what was sent; the id fetched in *lpId.
bool FetchAndCheck(LONG n, OwnerCounts &c, MsgId *lpId) {
  if (!Timed(OP_FETCH, [&] { return ReadMessage(n); })) {
    c.failedOps++;
    Journal("E fetch %d: %s", (int)n, VPErrorText);
    return false;
  }
  char *p = (char *)GlobalLock(hMasterText);
  std::string text(p, strnlen(p, TEXT_BUFFER_SIZE));
  GlobalUnlock(hMasterText);
  if (!SameAsSent(MasterMailMsg, text, WhoIAm, lpId) || MasterMailMsg.state != STATE_READ) {
    c.garbled++;
    Journal("G fetch %d gave \"%s\"", (int)n, MasterMailMsg.title);
    return false;
  }
  Journal("F %d %d", lpId->sender, lpId->seq);
  c.fetches++;
  return true;
}

// Deletes message n, which was just fetched as id: only appends happen
// meanwhile, so number n still names it.
bool DeleteFetched(LONG n, const MsgId &id, OwnerCounts &c) {
  if (!Timed(OP_DELETE, [&] { return DeleteMessage(n); })) {
    c.failedOps++;
    Journal("E delete %d: %s", (int)n, VPErrorText);
    return false;
  }
  Journal("X %d %d", id.sender, id.seq);
  c.deletes++;
  return true;
}

// One owner: list, fetch and delete at random until the stop file appears.
int RunOwner(const ManyOptions &o, int iRcpt) {
  std::string me = RecipientName(iRcpt);
  BecomeStation(me.c_str(), o.dirs[(size_t)(o.senders + iRcpt) % o.dirs.size()], IDNO, o.pauseMs);
  JournalOpen(o.work + "/" + me + ".log");
  OwnerCounts c;
  unsigned rnd = 0x1234567u + (unsigned)iRcpt * 7919u;
  long count = 0;
  bool last = false;
  while (!last) {
    MaybeIdle(o, &rnd);
    last = FileExists(StopFile(o));
    long n = Timed(OP_LIST, [&] { return ListOwnMailbox(c); });
    if (n >= 0) count = n;
    if (count > 0 && !last) {
      LONG pick = 1 + (LONG)(NextRandom(&rnd) % (unsigned)count);
      unsigned what = NextRandom(&rnd) % 10;
      MsgId id;
      if (what < 4) FetchAndCheck(pick, c, &id);
      else if (what < 8 && FetchAndCheck(pick, c, &id) && DeleteFetched(pick, id, c)) count--;
    }
    SleepMs(OWNER_PAUSE_MIN_MS + (int)(NextRandom(&rnd) % OWNER_PAUSE_SPREAD_MS));
  }
  JournalLongest();
  Journal("C %d %d %d %d %d %d %d", c.lists, c.listsGaveUp, c.fetches, c.deletes, c.failedOps, c.garbled,
          g_QuestionsAsked);
  return 0;
}

// Other work on the same share: a process that keeps writing a file of its
// own in the mail directory until the stop file appears, then removes it.
// (A network file system's caches are shared by everything on one mount, so
// this changes what the stations on it see.)
int RunNoise(const ManyOptions &o, size_t iDir) {
  std::string path = o.dirs[iDir] + "/noise" + std::to_string(iDir) + ".dat";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  char block[NOISE_BLOCK];
  memset(block, 'n', sizeof block);
  // In bursts: a share's cache takes in what it sees between them and keeps
  // it through the next.
  unsigned rnd = 0x51ED27u + (unsigned)iDir;
  for (long i = 0; !FileExists(StopFile(o)); i++) {
    double until = NowSeconds() + NOISE_BURST_MIN_S + (NextRandom(&rnd) % 100) * NOISE_BURST_STEP_S;
    while (NowSeconds() < until)
      if (pwrite(fd, block, sizeof block, (off_t)(i++ % NOISE_BLOCKS) * NOISE_BLOCK) < 0) break;
    SleepMs(NOISE_QUIET_MIN_MS + (int)(NextRandom(&rnd) % NOISE_QUIET_SPREAD_MS));
  }
  close(fd);
  return unlink(path.c_str()) == 0 ? 0 : 1;
}

int RunSender(const ManyOptions &o, int iSender) {
  std::string me = SenderName(iSender);
  BecomeStation(me.c_str(), o.dirs[(size_t)iSender % o.dirs.size()], IDNO, o.pauseMs);
  JournalOpen(o.work + "/" + me + ".log");
  unsigned rnd = 0x7654321u + (unsigned)iSender * 104729u;
  for (int seq = 0; seq < o.messages; seq++) {
    MaybeIdle(o, &rnd);
    MsgId id = {iSender, seq};
    ComposeMessage(id);
    for (int r : RecipientsOf(id, o.recipients)) {
      lstrcpy(MasterMailMsg.recipient, RecipientName(r).c_str());
      BOOL ok = Timed(OP_DELIVER, [] { return AppendMessage(); });
      Journal("D %d %d %d %d", r, iSender, seq, ok);
      if (!ok) Journal("E %s", VPErrorText);
    }
  }
  Journal("Q %d", g_QuestionsAsked);
  JournalLongest();
  return 0;
}

// What the journals say happened to one recipient's mailbox.
struct Expectation {
  std::set<MsgId> delivered, failed, deleted, fetched;
  std::vector<MsgId> deliveredInOrder;  // by sender, in the order each sender delivered
};

struct Totals {
  double longestMs[OP_KINDS] = {0, 0, 0, 0};
  long delivered = 0, failed = 0, questions = 0, lists = 0, listsGaveUp = 0, fetches = 0, deletes = 0,
       ownerFailures = 0, garbled = 0, kept = 0;
};

// Takes the longest times from a "T" line into t.
void TakeLongest(const std::string &line, Totals &t) {
  double ms[OP_KINDS];
  if (sscanf(line.c_str(), "T %lf %lf %lf %lf", &ms[0], &ms[1], &ms[2], &ms[3]) != OP_KINDS) return;
  for (int k = 0; k < OP_KINDS; k++)
    if (ms[k] > t.longestMs[k]) t.longestMs[k] = ms[k];
}

void ReadSenderJournal(const ManyOptions &o, int s, std::vector<Expectation> &exp, Totals &t,
                       std::vector<std::string> &errors) {
  for (const std::string &line : ReadLines(o.work + "/" + SenderName(s) + ".log")) {
    int r, snd, seq, ok, q;
    if (sscanf(line.c_str(), "D %d %d %d %d", &r, &snd, &seq, &ok) == 4) {
      MsgId id = {snd, seq};
      (ok ? exp[(size_t)r].delivered : exp[(size_t)r].failed).insert(id);
      if (ok) exp[(size_t)r].deliveredInOrder.push_back(id);
      (ok ? t.delivered : t.failed)++;
    } else if (line.rfind("T ", 0) == 0) {
      TakeLongest(line, t);
    } else if (sscanf(line.c_str(), "Q %d", &q) == 1) {
      t.questions += q;
    } else if (line.rfind("E ", 0) == 0 && errors.size() < 5) {
      errors.push_back(SenderName(s) + ": " + line.substr(2));
    }
  }
}

void ReadOwnerJournal(const ManyOptions &o, int r, Expectation &e, Totals &t, std::vector<std::string> &problems) {
  for (const std::string &line : ReadLines(o.work + "/" + RecipientName(r) + ".log")) {
    int snd, seq, a[7];
    if (sscanf(line.c_str(), "F %d %d", &snd, &seq) == 2) e.fetched.insert({snd, seq});
    else if (sscanf(line.c_str(), "X %d %d", &snd, &seq) == 2) {
      if (!e.deleted.insert({snd, seq}).second) problems.push_back(RecipientName(r) + " deleted " + IdText({snd, seq}) + " twice");
    } else if (sscanf(line.c_str(), "C %d %d %d %d %d %d %d", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6]) == 7) {
      t.lists += a[0], t.listsGaveUp += a[1], t.fetches += a[2], t.deletes += a[3], t.ownerFailures += a[4];
      t.garbled += a[5], t.questions += a[6];
    } else if (line.rfind("T ", 0) == 0) {
      TakeLongest(line, t);
    } else if (line.rfind("G ", 0) == 0) {
      problems.push_back(RecipientName(r) + ": " + line);
    }
  }
}

// Checks one mailbox against its expectation; appends what is wrong to problems.
void CheckMailbox(const ManyOptions &o, int r, const Expectation &e, Totals &t, std::vector<std::string> &problems) {
  std::string who = RecipientName(r);
  MailboxScan scan = ScanMailboxFile(o.verifyDir + "/" + who + ".vp", who.c_str());
  if (!scan.error.empty()) problems.push_back(who + ".vp: " + scan.error);
  if (scan.cutOffset >= 0) problems.push_back(who + ".vp: cut record at offset " + std::to_string(scan.cutOffset));
  std::set<MsgId> present;
  std::map<int, int> lastSeq;  // per sender, the last seq seen: order of arrival kept
  for (const FoundRecord &f : scan.records) {
    if (!present.insert(f.id).second) problems.push_back(who + ".vp holds " + IdText(f.id) + " twice");
    if (lastSeq.count(f.id.sender) && lastSeq[f.id.sender] >= f.id.seq)
      problems.push_back(who + ".vp: " + IdText(f.id) + " out of order");
    lastSeq[f.id.sender] = f.id.seq;
    if ((f.state == STATE_READ) != (e.fetched.count(f.id) > 0))
      problems.push_back(who + ".vp: " + IdText(f.id) + (f.state == STATE_READ ? " read but never fetched" : " fetched but not marked read"));
  }
  for (const MsgId &id : e.delivered)
    if (!e.deleted.count(id) && !present.count(id)) problems.push_back(who + ".vp lost " + IdText(id));
  for (const MsgId &id : present) {
    if (!e.delivered.count(id)) problems.push_back(who + ".vp holds " + IdText(id) + " that was never delivered");
    if (e.deleted.count(id)) problems.push_back(who + ".vp still holds deleted " + IdText(id));
  }
  for (const MsgId &id : e.deleted)
    if (!e.delivered.count(id)) problems.push_back(who + " deleted " + IdText(id) + " that was never delivered");
  t.kept += (long)present.size();
}

void Report(const ManyOptions &o, const Totals &t, double seconds, const std::vector<std::string> &problems) {
  printf("stations: %d senders x %d messages, %d recipients, %zu mount(s)%s, lock pause %d ms, idle before %d%% of operations\n",
         o.senders, o.messages, o.recipients, o.dirs.size(), o.noise ? " with other writes on each" : "", o.pauseMs,
         o.idlePercent);
  printf("deliveries: %ld returned 1, %ld returned 0; force questions asked (answered No): %ld\n", t.delivered,
         t.failed, t.questions);
  printf("owners: %ld lists (%ld gave up on the lock), %ld fetches, %ld deletes, %ld failed fetch/delete, %ld garbled\n",
         t.lists, t.listsGaveUp, t.fetches, t.deletes, t.ownerFailures, t.garbled);
  printf("longest, lock wait included: delivery %.0f ms, list %.0f ms, fetch %.0f ms, delete %.0f ms\n",
         t.longestMs[OP_DELIVER], t.longestMs[OP_LIST], t.longestMs[OP_FETCH], t.longestMs[OP_DELETE]);
  printf("afterwards: %ld messages kept = delivered - deleted; %zu problems; %.1f s\n", t.kept, problems.size(),
         seconds);
  for (size_t i = 0; i < problems.size() && i < 20; i++) printf("  problem: %s\n", problems[i].c_str());
}

}  // namespace

int RunManyStations(const ManyOptions &o) {
  double t0 = NowSeconds();
  std::vector<pid_t> owners, senders, noise;
  for (size_t d = 0; o.noise && d < o.dirs.size(); d++) noise.push_back(Spawn([&] { return RunNoise(o, d); }));
  for (int r = 0; r < o.recipients; r++) owners.push_back(Spawn([&] { return RunOwner(o, r); }));
  for (int s = 0; s < o.senders; s++) senders.push_back(Spawn([&] { return RunSender(o, s); }));
  std::vector<std::string> problems;
  for (pid_t p : senders)
    if (WaitFor(p) != 0) problems.push_back("a sender did not finish cleanly");
  WriteFileBytes(StopFile(o), {});
  for (pid_t p : owners)
    if (WaitFor(p) != 0) problems.push_back("an owner did not finish cleanly");
  for (pid_t p : noise)
    if (WaitFor(p) != 0) problems.push_back("a noise process did not finish cleanly");
  double seconds = NowSeconds() - t0;

  std::vector<Expectation> exp((size_t)o.recipients);
  Totals t;
  std::vector<std::string> errors;
  for (int s = 0; s < o.senders; s++) ReadSenderJournal(o, s, exp, t, errors);
  for (int r = 0; r < o.recipients; r++) ReadOwnerJournal(o, r, exp[(size_t)r], t, problems);
  for (int r = 0; r < o.recipients; r++) CheckMailbox(o, r, exp[(size_t)r], t, problems);
  for (const std::string &name : FilesEndingWith(o.verifyDir, ".lck")) problems.push_back(name + " left behind");
  for (const std::string &name : ScratchFiles(o.verifyDir)) problems.push_back(name + " left behind");
  if (t.garbled) problems.push_back(std::to_string(t.garbled) + " garbled records seen by owners");
  if (t.delivered == 0) problems.push_back("nothing was delivered");
  if (o.maxFailedPercent >= 0 && t.failed * 100 > (long)o.maxFailedPercent * (t.delivered + t.failed))
    problems.push_back("more than " + std::to_string(o.maxFailedPercent) + "% of deliveries failed");
  for (const std::string &e : errors) printf("  failed delivery: %s\n", e.c_str());
  Report(o, t, seconds, problems);
  return problems.empty() ? 0 : 1;
}
