// The date and clock texts of a time stamp, in local time, as the list and
// the dialogs show them.
#ifndef VESK_STORE_TIMETEXT_H
#define VESK_STORE_TIMETEXT_H

#include "store/globals.h"

// lCurrentTime = now.
void SetTime(void);

// "Tue Mar 05, 1991" and "14:03:22" for the stamp tardis (read as unsigned
// 32-bit), into 20-byte buffers. A stamp that cannot be converted gives
// "??? ??? ??, ????" and "??:??:??".
void GetDateString(LPSTR lpDate, LONG tardis);
void GetTimeString(LPSTR lpTime, LONG tardis);

#endif  // VESK_STORE_TIMETEXT_H
