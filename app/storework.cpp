// One store operation at a time: while one runs (a pause inside it runs the
// event loop), a refresh or the window's close asked for meanwhile waits for
// its end, and any other command is refused with a beep and a word on the
// status line; and which failures of the store are the user's own word.
#include "app/veskmail.h"

namespace {

#define BUSY_STATUS "Busy: the mail operation under way must end first."
#define SAVED_STATUS_SIZE 1024  // more than the longest status line: counts, damage and a read error

int g_nStoreWork = 0;          // store operations begun and not ended (nested: refused)
BOOL g_bRefreshQueued = 0;     // a refresh was asked for while one ran
BOOL g_bCloseQueued = 0;       // the main window's close was asked for while one ran
BOOL g_bStatusSaved = 0;       // the status line shows the busy word over g_szSavedStatus
char g_szSavedStatus[SAVED_STATUS_SIZE];

// The status line as it was before the busy word, unless the operation
// wrote a line of its own meanwhile.
void PutBackStatus(void) {
  if (!g_bStatusSaved) return;
  g_bStatusSaved = 0;
  char szNow[sizeof BUSY_STATUS];
  if (!hWndStatus || GetWindowText(hWndStatus, szNow, sizeof szNow) != lstrlen(BUSY_STATUS)) return;
  if (lstrcmp(szNow, BUSY_STATUS) == 0) SetWindowText(hWndStatus, g_szSavedStatus);
}

}  // namespace

BOOL BeginStoreWork(void) {
  if (g_nStoreWork > 0 || StopSignal()) return 0;
  g_nStoreWork++;
  return 1;
}

void EndStoreWork(void) {
  if (g_nStoreWork == 0 || --g_nStoreWork > 0) return;
  PutBackStatus();
  if (g_bCloseQueued && IsWindow(hWndVeskMail)) PostMessage(hWndVeskMail, WM_CLOSE, 0, 0);
  else if (g_bRefreshQueued && IsWindow(hWndVeskMail)) PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  g_bCloseQueued = g_bRefreshQueued = 0;
}

BOOL StoreWorkUnderWay(void) { return g_nStoreWork > 0; }

void QueueRefresh(void) {
  if (g_nStoreWork > 0) g_bRefreshQueued = 1;
}

void QueueClose(void) {
  if (g_nStoreWork > 0) g_bCloseQueued = 1;
}

void RefuseWhileBusy(void) {
  MessageBeep(BEEP_PLAIN);
  if (!hWndStatus) return;
  if (!g_bStatusSaved) GetWindowText(hWndStatus, g_szSavedStatus, sizeof g_szSavedStatus);
  g_bStatusSaved = 1;
  SetWindowText(hWndStatus, BUSY_STATUS);
}

BOOL UserStoppedIt(void) { return VPFailure == VPFAIL_DECLINED || VPFailure == VPFAIL_CANCELLED; }
