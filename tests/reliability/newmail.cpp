// The new-mail check over a share, as the window program's check looks: one
// look at a time, no lock, no read.
#include "newmail.h"

#include <cstdio>

#include "station.h"

namespace {

const int LOOK_PAUSE_MS = 200;  // the watcher's looks, closer than the program's 2 s to measure the delay
const char OWNER[] = "bob";

// The other station's change, in a process of its own through its mount.
int ChangeMailbox(const std::string &dir, int iRound) {
  BecomeStation(OWNER, dir, IDYES, 1);
  if (iRound % 3 == 2) return DeleteMessage(1) ? 0 : 1;
  MsgId id = {0, iRound};
  ComposeMessage(id);
  lstrcpy(MasterMailMsg.recipient, OWNER);
  return AppendMessage() ? 0 : 1;
}

// Milliseconds until a look at path differs from *lpBefore, or -1 past limitMs.
long WaitForChange(const std::string &path, const MAILBOXLOOK *lpBefore, int limitMs) {
  double dStart = NowSeconds();
  for (;;) {
    MAILBOXLOOK now;
    VPLookAtMailbox(path.c_str(), &now);
    long lMs = (long)((NowSeconds() - dStart) * 1000);
    if (!VPSameLook(&now, lpBefore)) return lMs;
    if (lMs > limitMs) return -1;
    SleepMs(LOOK_PAUSE_MS);
  }
}

}  // namespace

int RunNewMailCheck(const NewMailOptions &o) {
  std::string watched = o.dirs.front() + "/" + OWNER + ".vp", other = o.dirs.back();
  int nMissed = 0;
  long lWorst = 0;
  for (int r = 0; r < o.rounds; r++) {
    MAILBOXLOOK before;
    VPLookAtMailbox(watched.c_str(), &before);
    SleepMs(LOOK_PAUSE_MS);  // the watcher's view settles, as between two checks
    if (WaitFor(Spawn([&] { return ChangeMailbox(other, r); })) != 0) {
      fprintf(stderr, "newmail: round %d: the other station's change failed\n", r);
      return 1;
    }
    long lMs = WaitForChange(watched, &before, o.limitMs);
    if (lMs < 0) {
      fprintf(stderr, "newmail: round %d: the change was not seen within %d ms\n", r, o.limitMs);
      nMissed++;
    }
    if (lMs > lWorst) lWorst = lMs;
  }
  printf("newmail: %d rounds, %d changes missed, the slowest seen after %ld ms\n", o.rounds, nMissed, lWorst);
  return nMissed == 0 ? 0 : 1;
}
