// Pauses and the stop signals (SIGINT, SIGTERM, SIGHUP): a wait goes through
// one call that a window layer can turn into a run of its event loop, and a
// stop signal is noted rather than fatal, so that the work under way can
// release its lock and remove its scratch file before the program ends.
#include "platform/system/seams.h"

#include <sys/random.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

PAUSEPROC g_lpfnPause = nullptr;

volatile sig_atomic_t g_iStopSignal = 0;  // the first stop signal received, 0 none
int g_StopPipe[2] = {-1, -1};             // written once per signal, for an event loop to watch

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: a flag and one write to a non-blocking pipe.
void OnStopSignal(int iSig) {
  int iSavedErrno = errno;
  if (g_iStopSignal == 0) g_iStopSignal = iSig;
  if (g_StopPipe[1] >= 0) {
    ssize_t n = write(g_StopPipe[1], "s", 1);
    (void)n;  // a full pipe already tells the reader
  }
  errno = iSavedErrno;
}

int SysRealtime(struct timespec *ts) { return clock_gettime(CLOCK_REALTIME, ts); }
int SysMonotonic(struct timespec *ts) { return clock_gettime(CLOCK_MONOTONIC, ts); }
ssize_t SysRandom(void *buf, size_t n) { return getrandom(buf, n, 0); }

const CLOCKCALLS DefaultClockCalls = {SysRealtime, SysMonotonic, SysRandom, nanosleep};

long long NsOf(const struct timespec &ts) { return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec; }

}  // namespace

CLOCKCALLS ClockCalls = DefaultClockCalls;

void ClockResetCalls(void) { ClockCalls = DefaultClockCalls; }

// A sleep that ends early when a stop signal comes (the sleep is then
// interrupted), and goes on after any other interruption.
void ThreadSleepMs(int iMs) {
  struct timespec ts = {iMs / 1000, (long)(iMs % 1000) * 1000000L};
  while (ClockCalls.sleep(&ts, &ts) == -1 && errno == EINTR && g_iStopSignal == 0) {
  }
}

long long ClockRealtimeNs(void) {
  struct timespec ts = {0, 0};
  ClockCalls.realtime(&ts);
  return NsOf(ts);
}

long long ClockMonotonicNs(void) {
  struct timespec ts = {0, 0};
  ClockCalls.monotonic(&ts);
  return NsOf(ts);
}

void RandomBytes(void *lpBuffer, size_t cb) {
  if (ClockCalls.random(lpBuffer, cb) == (ssize_t)cb) return;
  // No random source: time and process make names that differ enough
  // between stations for a scratch file, never a secret.
  static unsigned long long ullCount = 0;
  unsigned long long ullMix = (unsigned long long)ClockRealtimeNs() ^ ((unsigned long long)getpid() << 40) ^ ++ullCount;
  for (size_t i = 0; i < cb; i++) {
    ullMix = ullMix * 6364136223846793005ULL + 1442695040888963407ULL;
    ((unsigned char *)lpBuffer)[i] = (unsigned char)(ullMix >> 56);
  }
}

LPSTR CurrentDirectory(LPSTR lpDir, int cbDir) { return FileSyscalls.getcwd(lpDir, (size_t)cbDir); }

void Pause(int iMs) {
  if (iMs <= 0 || g_iStopSignal) return;
  if (g_lpfnPause) g_lpfnPause(iMs);
  else ThreadSleepMs(iMs);
}

PAUSEPROC SetPauseHook(PAUSEPROC lpfnHook) {
  PAUSEPROC lpfnPrevious = g_lpfnPause;
  g_lpfnPause = lpfnHook;
  return lpfnPrevious;
}

BOOL InstallStopSignals(void) {
  if (g_StopPipe[0] < 0) {
    if (pipe2(g_StopPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_StopPipe[0] = g_StopPipe[1] = -1;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a read of the terminal (a question) or a sleep ends at
  // once; the file layer retries its own calls.
  sa.sa_flags = 0;
  BOOL bAll = TRUE;
  for (int iSig : STOP_SIGNALS)
    if (sigaction(iSig, &sa, NULL) != 0) bAll = FALSE;
  return bAll;
}

int StopSignal(void) { return g_iStopSignal; }

int StopSignalFd(void) { return g_StopPipe[0]; }

int StopExitStatus(void) { return g_iStopSignal ? 128 + g_iStopSignal : 0; }

void ClearStopSignal(void) {
  g_iStopSignal = 0;
  char buf[16];
  while (g_StopPipe[0] >= 0 && read(g_StopPipe[0], buf, sizeof buf) > 0) {
  }
}

LPSTR AccountName(unsigned uUid, LPSTR lpName, int cbName) {
  struct passwd pw, *lpFound = NULL;
  char buf[1024];
  if (getpwuid_r((uid_t)uUid, &pw, buf, sizeof buf, &lpFound) == 0 && lpFound)
    wsprintfN(lpName, (size_t)cbName, "%s", lpFound->pw_name);
  else
    wsprintfN(lpName, (size_t)cbName, "uid %u", uUid);
  return lpName;
}
