// Pauses and the stop signals (SIGINT, SIGTERM, SIGHUP): a wait goes through
// one call that a window layer can turn into a run of its event loop, and a
// stop signal is noted rather than fatal, so that the work under way can
// release its lock and remove its scratch file before the program ends.
#include "platform/system/system.h"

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

// A sleep that ends early when a stop signal comes (nanosleep is then
// interrupted), and goes on after any other interruption.
void SleepMs(int iMs) {
  struct timespec ts = {iMs / 1000, (long)(iMs % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR && g_iStopSignal == 0) {
  }
}

}  // namespace

void Pause(int iMs) {
  if (iMs <= 0 || g_iStopSignal) return;
  if (g_lpfnPause) g_lpfnPause(iMs);
  else SleepMs(iMs);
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
