// The date and clock texts of a time stamp.
#include "store/timetext.h"

#include "store/vputil.h"

void SetTime(void) { lCurrentTime = (LONG)(DWORD)(ClockRealtimeNs() / 1000000000LL); }

// The date and clock texts cut out of one local-time text (NULL: a stamp
// that cannot be converted).
static void DateFromText(LPSTR lpDate, const char *lpText) {
  if (!lpText) {
    lstrcpy(lpDate, "??? ??? ??, ????");
    return;
  }
  lstrcpyn(lpDate, lpText, 11);           // "Tue Mar 05"
  lstrcat(lpDate, ", ");
  lstrcpyn(lpDate + 12, lpText + 20, 5);  // "1991"
}

static void TimeFromText(LPSTR lpTime, const char *lpText) {
  if (!lpText) {
    lstrcpy(lpTime, "??:??:??");
    return;
  }
  lstrcpyn(lpTime, lpText + 11, 9);  // "14:03:22"
}

void GetDateString(LPSTR lpDate, LONG tardis) {
  DWORD stamp = (DWORD)tardis;
  DateFromText(lpDate, StampText(stamp));
}

void GetTimeString(LPSTR lpTime, LONG tardis) {
  DWORD stamp = (DWORD)tardis;
  TimeFromText(lpTime, StampText(stamp));
}
