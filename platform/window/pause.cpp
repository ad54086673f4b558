// Pauses and stop signals of a windowed program: a pause of the store runs
// the event loop for its time, so the windows stay painted and take input
// meanwhile; a stop signal ends every modal loop and closes the main window.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/window/internal.h"

namespace {

QSocketNotifier *g_lpStopNotifier = nullptr;  // watches StopSignalFd()
bool g_bStopping = false;                     // a stop signal came: the program is ending

// The program ends as if its main window were closed: the pauses end at
// once, the modal loops end (their windows answer as Escape would), and the
// main window's WM_CLOSE waits in the queue for the program's own loop.
void OnStopSignal(void) {
  g_lpStopNotifier->setEnabled(false);  // the pipe stays readable: one end is enough
  g_bStopping = true;  // a pause running now ends as its events are handled
  HWND hMain = ProgramMainWindow();
  if (IsLive(hMain))
    PostMessage(hMain, WM_CLOSE, 0, 0);
  else
    PostQuitMessage(StopExitStatus());
  WakeMessageLoop();
}

}  // namespace

// The events are handled as they come, as the wait box handles them, not
// by an event loop of its own: a pause runs inside a window's procedure,
// where a nested loop would also delete the widgets of windows destroyed
// around it, under the procedure's feet.
void QtPause(int iMs) {
  if (g_bStopping || StopSignal() || !QCoreApplication::instance()) return;
  QElapsedTimer clock;
  clock.start();
  QTimer wake;  // its tick ends the last wait for events
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);  // a lock attempt every 15 ms, not at the coarse timer's whim
  wake.start(iMs);
  while (!g_bStopping && !StopSignal() && clock.elapsed() < iMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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
