// Timers: a Qt timer per window and id that queues WM_TIMER, never more than
// one tick of a timer waiting in the queue (a slow program misses ticks, it
// does not pile them up).
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/window/internal.h"

namespace {

struct TimerRecord {
  HWND hWnd;               // the window that gets the ticks
  UINT id;                 // its timer id
  UINT uElapse;            // period, milliseconds
  TIMERPROC lpfnTimer;     // procedure named in the tick's lParam, or NULL
  bool bQueued;            // a tick of this timer waits in the queue
  std::unique_ptr<QTimer> lpTimer;  // the Qt timer behind it
};

std::vector<std::unique_ptr<TimerRecord>> g_Timers;

TimerRecord *FindTimer(HWND hWnd, UINT id) {
  for (auto &lpRecord : g_Timers)
    if (lpRecord->hWnd == hWnd && lpRecord->id == id) return lpRecord.get();
  return nullptr;
}

void QueueTick(TimerRecord *lpRecord) {
  if (lpRecord->bQueued) return;
  lpRecord->bQueued = true;
  QueueMessage(lpRecord->hWnd, WM_TIMER, lpRecord->id, reinterpret_cast<LPARAM>(lpRecord->lpfnTimer), true);
}

}  // namespace

UINT SetTimer(HWND hWnd, UINT nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  if (!IsLive(hWnd) || hWnd->kind == WindowKind::Remote || uElapse == 0) return 0;
  TimerRecord *lpRecord = FindTimer(hWnd, nIDEvent);
  if (!lpRecord) {
    g_Timers.push_back(std::make_unique<TimerRecord>(TimerRecord{hWnd, nIDEvent, 0, nullptr, false, nullptr}));
    lpRecord = g_Timers.back().get();
    lpRecord->lpTimer = std::make_unique<QTimer>();
    QObject::connect(lpRecord->lpTimer.get(), &QTimer::timeout, [lpRecord]() { QueueTick(lpRecord); });
  }
  lpRecord->uElapse = uElapse;
  lpRecord->lpfnTimer = lpTimerFunc;
  lpRecord->lpTimer->start((int)std::min<UINT>(uElapse, 0x7FFFFFFF));
  return nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT nIDEvent) {
  auto it = std::find_if(g_Timers.begin(), g_Timers.end(), [hWnd, nIDEvent](const std::unique_ptr<TimerRecord> &p) {
    return p->hWnd == hWnd && p->id == nIDEvent;
  });
  if (it == g_Timers.end()) return FALSE;
  DropTimerTick(hWnd, nIDEvent);
  g_Timers.erase(it);
  return TRUE;
}

UINT GetTimerElapse(HWND hWnd, UINT nIDEvent) {
  TimerRecord *lpRecord = FindTimer(hWnd, nIDEvent);
  return lpRecord ? lpRecord->uElapse : 0;
}

void TimerTickTaken(HWND hWnd, UINT idTimer) {
  if (TimerRecord *lpRecord = FindTimer(hWnd, idTimer)) lpRecord->bQueued = false;
}

void KillWindowTimers(HWND hWnd) {
  g_Timers.erase(std::remove_if(g_Timers.begin(), g_Timers.end(),
                                [hWnd](const std::unique_ptr<TimerRecord> &p) { return p->hWnd == hWnd; }),
                 g_Timers.end());
  DropQueuedMessages(hWnd);
}
