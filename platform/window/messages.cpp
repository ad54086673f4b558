// The message queue and the loops over Qt's event loop: posting, sending,
// GetMessage/PeekMessage/DispatchMessage, WM_QUIT, and the modal loop that
// dialogs and message boxes run while every window keeps its messages.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <deque>
#include <vector>

#include "platform/window/internal.h"

namespace {

struct QueuedMessage {
  MSG msg;          // the message as GetMessage hands it out
  bool bFromTimer;  // queued by a running timer (at most one per timer waits)
};

std::deque<QueuedMessage> g_Queue;
bool g_bQuitPosted = false;
int g_nQuitCode = 0;
std::vector<QEventLoop *> g_WaitingLoops;  // innermost last
int g_iCallDepth = 0;

DWORD MessageTime(void) {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return (DWORD)clock.elapsed();
}

bool IsWithin(HWND hWnd, HWND hAncestor) {
  for (int iDepth = 0; IsLive(hWnd) && iDepth < 64; iDepth++, hWnd = hWnd->hWndParent)
    if (hWnd == hAncestor) return true;
  return false;
}

bool Matches(const MSG &msg, HWND hWnd, UINT wMin, UINT wMax) {
  if (hWnd && !IsWithin(msg.hwnd, hWnd)) return false;
  if ((wMin || wMax) && (msg.message < wMin || msg.message > wMax)) return false;
  return true;
}

// The next matching message; WM_QUIT once nothing else is queued.
bool TakeMessage(MSG *lpMsg, HWND hWnd, UINT wMin, UINT wMax, bool bRemove) {
  for (auto it = g_Queue.begin(); it != g_Queue.end(); ++it) {
    if (!Matches(it->msg, hWnd, wMin, wMax)) continue;
    *lpMsg = it->msg;
    if (bRemove) {
      bool bFromTimer = it->bFromTimer;
      g_Queue.erase(it);
      if (bFromTimer) TimerTickTaken(lpMsg->hwnd, (UINT)lpMsg->wParam);
    }
    return true;
  }
  if (!g_bQuitPosted) return false;
  *lpMsg = MSG{nullptr, WM_QUIT, (WPARAM)g_nQuitCode, 0, MessageTime(), POINT{0, 0}};
  if (bRemove) g_bQuitPosted = false;
  return true;
}

// Runs Qt's event loop (input, painting, timers, sockets) until a message is
// queued or *lpbDone turns true.
void WaitForMessage(const bool *lpbDone) {
  QEventLoop loop;
  g_WaitingLoops.push_back(&loop);
  // exec() refuses to run (-1) once the application was told to quit (the
  // session ends): the program then gets its WM_QUIT.
  bool bModalEnds = lpbDone && (*lpbDone || StopRequested());
  if (g_Queue.empty() && !g_bQuitPosted && !bModalEnds && loop.exec() == -1) PostQuitMessage(0);
  g_WaitingLoops.pop_back();
}

void HandlePendingEvents(void) { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace

void QueueMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool bFromTimer) {
  g_Queue.push_back(QueuedMessage{MSG{hWnd, message, wParam, lParam, MessageTime(), POINT{0, 0}}, bFromTimer});
  WakeMessageLoop();
}

void WakeMessageLoop(void) {
  if (!g_WaitingLoops.empty()) g_WaitingLoops.back()->quit();
}

void DropQueuedMessages(HWND hWnd) {
  for (auto it = g_Queue.begin(); it != g_Queue.end();)
    it = it->msg.hwnd == hWnd ? g_Queue.erase(it) : it + 1;
}

void DropTimerTick(HWND hWnd, UINT idTimer) {
  for (auto it = g_Queue.begin(); it != g_Queue.end();) {
    bool bTick = it->bFromTimer && it->msg.hwnd == hWnd && it->msg.wParam == idTimer;
    it = bTick ? g_Queue.erase(it) : it + 1;
  }
}

void ResetMessageQueue(void) {
  g_Queue.clear();
  g_bQuitPosted = false;
  g_nQuitCode = 0;
}

int CallDepth(void) { return g_iCallDepth; }

LRESULT CallWindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(hWnd)) return 0;
  if (!hWnd->lpfnWndProc) return DefWindowProc(hWnd, message, wParam, lParam);
  g_iCallDepth++;
  LRESULT lResult = hWnd->lpfnWndProc(hWnd, message, wParam, lParam);
  g_iCallDepth--;
  return lResult;
}

LRESULT CallDialogProcedure(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(hDlg) || !hDlg->lpfnDlgProc) return FALSE;
  g_iCallDepth++;
  BOOL bHandled = hDlg->lpfnDlgProc(hDlg, message, wParam, lParam);
  g_iCallDepth--;
  return bHandled;
}

void RunModalLoop(const bool *lpbDone) {
  g_iCallDepth++;  // records of windows destroyed meanwhile stay until the loop is left
  // A stop signal ends the loop before it delivers anything more: the main
  // window's WM_CLOSE waits for the program's own loop.
  while (!*lpbDone && !StopRequested()) {
    HandlePendingEvents();
    if (*lpbDone || StopRequested()) break;
    MSG msg;
    if (TakeMessage(&msg, nullptr, 0, 0, true)) {
      if (msg.message == WM_QUIT) {  // the program ends: the quit stays for the outer loop
        PostQuitMessage((int)msg.wParam);
        break;
      }
      DispatchMessage(&msg);
      continue;
    }
    WaitForMessage(lpbDone);
  }
  g_iCallDepth--;
  WakeMessageLoop();  // an enclosing wait looks at the queue again
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(hWnd)) return 0;
  switch (hWnd->kind) {
    case WindowKind::Window: return CallWindowProcedure(hWnd, message, wParam, lParam);
    case WindowKind::Control: return ControlMessage(hWnd, message, wParam, lParam);
    case WindowKind::Dialog: return DialogMessage(hWnd, message, wParam, lParam);
    case WindowKind::MessageBox: return MessageBoxMessage(hWnd, message, wParam, lParam);
    case WindowKind::Remote: return RemoteMessage(hWnd, message, wParam, lParam);
  }
  return 0;
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(hWnd)) return FALSE;
  if (hWnd->kind == WindowKind::Remote) return RemotePost(hWnd, message, wParam, lParam);
  QueueMessage(hWnd, message, wParam, lParam, false);
  return TRUE;
}

void PostQuitMessage(int nExitCode) {
  g_bQuitPosted = true;
  g_nQuitCode = nExitCode;
  WakeMessageLoop();
}

BOOL GetMessage(MSG *lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) return FALSE;
  for (;;) {
    FreeDeadRecords();
    HandlePendingEvents();
    if (TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) return lpMsg->message != WM_QUIT;
    WaitForMessage(nullptr);
  }
}

BOOL PeekMessage(MSG *lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) return FALSE;
  FreeDeadRecords();
  HandlePendingEvents();
  return TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG *lpMsg) {
  (void)lpMsg;
  return FALSE;
}

LRESULT DispatchMessage(const MSG *lpMsg) {
  if (!lpMsg || !IsLive(lpMsg->hwnd)) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    TIMERPROC lpfnTimer = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    g_iCallDepth++;
    lpfnTimer(lpMsg->hwnd, WM_TIMER, (UINT)lpMsg->wParam, MessageTime());
    g_iCallDepth--;
    return 0;
  }
  return SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
