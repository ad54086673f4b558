// Message boxes and the beep: both go to a hook that the window layer (or a
// test) installs; without one the text goes to stderr.
#include "platform/system/system.h"

#include <unistd.h>

namespace {

MESSAGEBOXPROC g_lpfnMessageBox = nullptr;
BEEPPROC g_lpfnBeep = nullptr;
WAITBOXPROC g_lpfnWaitBox = nullptr;

const char DEFAULT_CAPTION[] = "Error";
const UINT MB_TYPEMASK = 0x000F;  // the button bits of uType

// The answer of a box nobody can see: the button that changes nothing.
int NegativeButton(UINT uType) {
  switch (uType & MB_TYPEMASK) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

}  // namespace

int MessageBox(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  if (!lpText) lpText = "";
  if (!lpCaption) lpCaption = DEFAULT_CAPTION;
  if (g_lpfnMessageBox) return g_lpfnMessageBox(hWndOwner, lpText, lpCaption, uType);
  std::fprintf(stderr, "%s: %s\n", lpCaption, lpText);
  return NegativeButton(uType);
}

MESSAGEBOXPROC SetMessageBoxHook(MESSAGEBOXPROC lpfnHook) {
  MESSAGEBOXPROC lpfnPrevious = g_lpfnMessageBox;
  g_lpfnMessageBox = lpfnHook;
  return lpfnPrevious;
}

BOOL MessageBeep(UINT uType) {
  if (g_lpfnBeep) {
    g_lpfnBeep(uType);
  } else if (isatty(STDERR_FILENO)) {
    ssize_t iWritten = write(STDERR_FILENO, "\a", 1);
    (void)iWritten;  // a lost beep is no error
  }
  return TRUE;
}

BEEPPROC SetBeepHook(BEEPPROC lpfnHook) {
  BEEPPROC lpfnPrevious = g_lpfnBeep;
  g_lpfnBeep = lpfnHook;
  return lpfnPrevious;
}

BOOL WaitBox(LPCSTR lpText, int iSeconds) {
  if (g_lpfnWaitBox) return g_lpfnWaitBox(lpText ? lpText : "", iSeconds, FALSE);
  return iSeconds < WAIT_DEFAULT_SECONDS;
}

void EndWaitBox(void) {
  if (g_lpfnWaitBox) g_lpfnWaitBox("", 0, TRUE);
}

WAITBOXPROC SetWaitBoxHook(WAITBOXPROC lpfnHook) {
  WAITBOXPROC lpfnPrevious = g_lpfnWaitBox;
  g_lpfnWaitBox = lpfnHook;
  return lpfnPrevious;
}
