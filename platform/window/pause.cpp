// Pauses and stop signals of a windowed program: a pause of the store runs
// the event loop for its time, so the windows stay painted and take input
// meanwhile; a stop signal ends every modal loop and closes the main window.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/window/internal.h"

namespace {

std::vector<QEventLoop *> g_PauseLoops;      // the pauses running now, innermost last
QSocketNotifier *g_lpStopNotifier = nullptr;  // watches StopSignalFd()
bool g_bStopping = false;                     // a stop signal came: the program is ending

// The program ends as if its main window were closed: the pauses end at
// once, the modal loops end (their windows answer as Escape would), and the
// main window's WM_CLOSE waits in the queue for the program's own loop.
void OnStopSignal(void) {
  g_lpStopNotifier->setEnabled(false);  // the pipe stays readable: one end is enough
  g_bStopping = true;
  for (QEventLoop *lpLoop : g_PauseLoops) lpLoop->quit();
  HWND hMain = ProgramMainWindow();
  if (IsLive(hMain))
    PostMessage(hMain, WM_CLOSE, 0, 0);
  else
    PostQuitMessage(StopExitStatus());
  WakeMessageLoop();
}

}  // namespace

void QtPause(int iMs) {
  if (g_bStopping || StopSignal() || !QCoreApplication::instance()) return;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);  // a lock attempt every 15 ms, not at the coarse timer's whim
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(iMs);
  g_PauseLoops.push_back(&loop);
  loop.exec();
  g_PauseLoops.erase(std::find(g_PauseLoops.begin(), g_PauseLoops.end(), &loop));
}

bool StopRequested(void) { return g_bStopping; }

void EndStopWatch(void) {
  delete g_lpStopNotifier;
  g_lpStopNotifier = nullptr;
  g_bStopping = false;
}

BOOL WatchStopSignals(void) {
  int fd = StopSignalFd();
  if (fd < 0 || !QCoreApplication::instance()) return 0;
  if (g_lpStopNotifier) return 1;
  g_lpStopNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(g_lpStopNotifier, &QSocketNotifier::activated, [] { OnStopSignal(); });
  // A signal that came before the watch began is in the pipe already; the
  // notifier sees it at the event loop's next look.
  return 1;
}
