// Lock race over several mounts: processes take and release one mailbox's
// lock as fast as they can; a holder proves it is alone by creating a marker
// on the local disk, which no other holder may have. The seam counts how the
// share answered the exclusive creates.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/system/seams.h"
#include "race.h"

namespace {

#define HOLD_MS 1            // a holder keeps the lock this long, so overlaps would show
#define BETWEEN_MAX_MS 3     // and pauses up to this long before it wants it again
#define GIVE_UP_PERMILLE 10  // no fairness among waiters: a few may give up under this load

// How the exclusive creates of one process were answered.
struct CreateCounts {
  int taken = 0, exists = 0, otherError = 0, staleFound = 0;
};
CreateCounts g_Counts;
bool g_LastWasRefusal;  // the last exclusive create failed; the next plain open is its check

int CountingOpen(const char *path, int flags, int mode) {
  int fd = open(path, flags, mode);
  int err = errno;
  if (flags & O_EXCL) {
    if (fd >= 0) g_Counts.taken++;
    else if (err == EEXIST) g_Counts.exists++;
    else g_Counts.otherError++;
    g_LastWasRefusal = fd < 0;
  } else if (g_LastWasRefusal) {
    if (fd < 0 && err == ENOENT) g_Counts.staleFound++;  // the refusal was stale: the lock was free
    g_LastWasRefusal = false;
  }
  errno = err;
  return fd;
}

int RunRacer(const RaceOptions &o, int k) {
  BecomeStation(SenderName(k).c_str(), o.dirs[(size_t)k % o.dirs.size()], IDNO, o.pauseMs);
  FileSyscalls.open = CountingOpen;
  JournalOpen(o.work + "/" + SenderName(k) + ".log");
  std::string marker = o.work + "/holder";
  int violations = 0, gaveUp = 0;
  unsigned rnd = 0x2545F491u * (unsigned)(k + 1);
  for (int i = 0; i < o.rounds; i++) {
    SleepMs((int)(NextRandom(&rnd) % (BETWEEN_MAX_MS + 1)));
    if (!LockMailbox("rcpta", o.wait)) {
      Journal("E %s", VPErrorText);
      gaveUp++;
      continue;
    }
    int fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    SleepMs(HOLD_MS);
    if (fd < 0) violations++;
    else close(fd), unlink(marker.c_str());
    UnlockUser("rcpta");
  }
  Journal("R %d %d %d %d %d %d", violations, gaveUp, g_Counts.taken, g_Counts.exists, g_Counts.otherError,
          g_Counts.staleFound);
  return 0;
}

}  // namespace

int RunLockRace(const RaceOptions &o) {
  double t0 = NowSeconds();
  std::vector<pid_t> kids;
  for (int k = 0; k < o.procs; k++) kids.push_back(Spawn([&] { return RunRacer(o, k); }));
  int unclean = 0;
  for (pid_t p : kids) unclean += WaitFor(p) != 0;
  long sum[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 0; k < o.procs; k++)
    for (const std::string &line : ReadLines(o.work + "/" + SenderName(k) + ".log")) {
      int v[6];
      if (sscanf(line.c_str(), "R %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
        for (int i = 0; i < 6; i++) sum[i] += v[i];
    }
  bool leftLock = FileExists(o.verifyDir + "/rcpta.lck");
  printf("lock race: %d processes x %d rounds on %zu mount(s), %.1f s\n", o.procs, o.rounds, o.dirs.size(),
         NowSeconds() - t0);
  printf("locks taken %ld, two holders at once %ld, attempts given up %ld\n", sum[2], sum[0], sum[1]);
  printf("exclusive creates refused: EEXIST %ld, another error %ld; refusals the check found stale %ld\n", sum[3],
         sum[4], sum[5]);
  if (leftLock) printf("  problem: rcpta.lck left behind\n");
  bool fewGaveUp = sum[1] * 1000 <= (long)GIVE_UP_PERMILLE * o.procs * o.rounds;
  if (!fewGaveUp) printf("  problem: more than %d per mille of the attempts gave up\n", GIVE_UP_PERMILLE);
  return sum[0] == 0 && fewGaveUp && !leftLock && unclean == 0 && sum[2] > 0 ? 0 : 1;
}
