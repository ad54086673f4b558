// The local-time text of a 32-bit stamp, built here so that it has the same
// form whatever the C library's locale: "Tue Mar 05 14:03:22 1991\n".
#include "platform/system/system.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>  // environ

namespace {

const char WEEKDAY_NAMES[] = "SunMonTueWedThuFriSat";
const char MONTH_NAMES[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const int CTIME_TEXT_SIZE = 26;  // 24 characters, the line feed and the zero
const int LAST_FOUR_DIGIT_YEAR = 9999;

// TZ as the environment holds it now. getenv scans the whole environment,
// once per list line; the entry found last time is looked at again in place
// instead, which holds while the environment's array is the one seen then,
// has as many entries, and that entry still reads TZ= (setenv and unsetenv
// replace an entry, move entries or grow the array).
const char *CurrentTz() {
  static char **lpSeenEnv = nullptr;
  static size_t nSeen = 0, iTz = 0;
  static bool bFound = false;
  if (environ && environ == lpSeenEnv && environ[nSeen] == nullptr && (nSeen == 0 || environ[nSeen - 1])) {
    if (!bFound) return nullptr;
    const char *lpEntry = environ[iTz];
    if (lpEntry[0] == 'T' && lpEntry[1] == 'Z' && lpEntry[2] == '=') return lpEntry + 3;
  }
  lpSeenEnv = environ;
  nSeen = 0;
  bFound = false;
  for (; environ && environ[nSeen]; nSeen++)
    if (!bFound && std::strncmp(environ[nSeen], "TZ=", 3) == 0) iTz = nSeen, bFound = true;
  return bFound ? environ[iTz] + 3 : nullptr;
}

// tzset() reads the zone file again on every call when TZ is unset, one
// file-system lookup per text; it runs only when TZ has changed. Returns
// true when it did.
bool FollowTimeZone() {
  static bool bKnown = false, bHadTz = false;
  static char szLastTz[256];
  const char *lpTz = CurrentTz();
  if (bKnown && (lpTz ? bHadTz && std::strncmp(lpTz, szLastTz, sizeof szLastTz) == 0 : !bHadTz)) return false;
  tzset();
  bKnown = true;
  bHadTz = lpTz != nullptr;
  if (lpTz) lstrcpyn(szLastTz, lpTz, sizeof szLastTz);
  return true;
}

// A list converts many stamps, mostly of few days. A zone's offset from UTC
// changes at most a few times a year and never twice in a day: when the
// offset is the same at both ends of a UTC day, every stamp of that day has
// it, and its local time is plain arithmetic. The C library's conversion
// runs once per day of stamps, and for the stamps of a day of change.
const time_t SECONDS_PER_DAY = 86400;

// Year, month (0-11) and day (1-31) of a count of days since 1970-01-01.
void CivilFromDays(long long lDays, int *lpYear, int *lpMonth, int *lpDay) {
  lDays += 719468;  // from 0000-03-01, so a leap day ends a year
  long long lEra = (lDays >= 0 ? lDays : lDays - 146096) / 146097;
  long long lDoe = lDays - lEra * 146097;
  long long lYoe = (lDoe - lDoe / 1460 + lDoe / 36524 - lDoe / 146096) / 365;
  long long lDoy = lDoe - (365 * lYoe + lYoe / 4 - lYoe / 100);
  long long lMp = (5 * lDoy + 2) / 153;
  *lpDay = (int)(lDoy - (153 * lMp + 2) / 5 + 1);
  *lpMonth = (int)(lMp < 10 ? lMp + 2 : lMp - 10);
  *lpYear = (int)(lYoe + lEra * 400 + (*lpMonth <= 1));
}

// The local day (days since 1970-01-01 in local time) and the second of that
// day of a stamp whose UTC day has one offset all through. False for a stamp
// of a day of change, or one the C library cannot convert.
bool SteadyLocalDay(time_t tStamp, long long *lpDays, long *lpSecs) {
  static time_t tDay = -1;           // the UTC day looked at last, -1 none
  static bool bSteady = false;       // the offset holds all that day
  static long long llFirstDay = 0;   // the local day its first second falls in
  static time_t tFirstDayStart = 0;  // the stamp at which that local day began
  if (FollowTimeZone()) tDay = -1;
  if (tDay < 0 || tStamp < tDay || tStamp - tDay >= SECONDS_PER_DAY) {
    time_t tStart = tStamp - tStamp % SECONDS_PER_DAY;
    struct tm tmStart, tmEnd;
    time_t tEnd = tStart + SECONDS_PER_DAY - 1;
    tDay = -1;
    if (!localtime_r(&tStart, &tmStart) || !localtime_r(&tEnd, &tmEnd)) return false;
    tDay = tStart;
    bSteady = tmStart.tm_gmtoff == tmEnd.tm_gmtoff;
    long long llLocal = (long long)tStart + tmStart.tm_gmtoff;
    llFirstDay = llLocal >= 0 ? llLocal / SECONDS_PER_DAY : (llLocal - SECONDS_PER_DAY + 1) / SECONDS_PER_DAY;
    tFirstDayStart = (time_t)(llFirstDay * SECONDS_PER_DAY - tmStart.tm_gmtoff);
  }
  if (!bSteady) return false;
  // A UTC day of one offset spans at most two local days.
  long lSecs = (long)(tStamp - tFirstDayStart);
  bool bNextDay = lSecs >= SECONDS_PER_DAY;
  *lpDays = llFirstDay + bNextDay;
  *lpSecs = bNextDay ? lSecs - SECONDS_PER_DAY : lSecs;
  return true;
}

bool LocalTime(time_t tStamp, struct tm *lpTm) {
  long long llDays;
  long lSecs;
  if (!SteadyLocalDay(tStamp, &llDays, &lSecs)) return localtime_r(&tStamp, lpTm) != nullptr;
  memset(lpTm, 0, sizeof *lpTm);
  int iYear, iMonth, iDay;
  CivilFromDays(llDays, &iYear, &iMonth, &iDay);
  lpTm->tm_year = iYear - 1900;
  lpTm->tm_mon = iMonth;
  lpTm->tm_mday = iDay;
  lpTm->tm_hour = (int)(lSecs / 3600);
  lpTm->tm_min = (int)(lSecs / 60 % 60);
  lpTm->tm_sec = (int)(lSecs % 60);
  lpTm->tm_wday = (int)(((llDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  return true;
}

// "00" to "99": two digits are written at once, for every line of a list.
const char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The two digits of 0 to 99.
char *PutTwoDigits(char *p, int iValue) {
  std::memcpy(p, DIGIT_PAIRS + 2 * iValue, 2);
  return p + 2;
}

char *PutName(char *p, const char *lpNames, int iIndex) {
  std::memcpy(p, lpNames + 3 * iIndex, 3);
  return p + 3;
}

// "HH:MM:SS" of a second of the day at p.
void PutClock(char *p, long lSecs) {
  unsigned uSecs = (unsigned)lSecs, uMins = uSecs / 60;
  p = PutTwoDigits(p, (int)(uMins / 60));
  *p++ = ':';
  p = PutTwoDigits(p, (int)(uMins % 60));
  *p++ = ':';
  PutTwoDigits(p, (int)(uSecs % 60));
}

// The whole text of a stamp into lpText; false when it cannot be converted.
bool BuildStampText(char *lpText, time_t tStamp) {
  struct tm tmLocal;
  if (!LocalTime(tStamp, &tmLocal)) return false;
  int iYear = tmLocal.tm_year + 1900;
  if (iYear < 0 || iYear > LAST_FOUR_DIGIT_YEAR) return false;
  char *p = lpText;
  p = PutName(p, WEEKDAY_NAMES, tmLocal.tm_wday);
  *p++ = ' ';
  p = PutName(p, MONTH_NAMES, tmLocal.tm_mon);
  *p++ = ' ';
  p = PutTwoDigits(p, tmLocal.tm_mday);
  *p++ = ' ';
  PutClock(p, tmLocal.tm_hour * 3600L + tmLocal.tm_min * 60L + tmLocal.tm_sec);
  p += 8;
  *p++ = ' ';
  p = PutTwoDigits(p, iYear / 100);
  p = PutTwoDigits(p, iYear % 100);
  *p++ = '\n';
  *p = 0;
  return true;
}

}  // namespace

const char *StampText(DWORD dwStamp) {
  static char szText[CTIME_TEXT_SIZE];
  static long long llTextDay = 0;
  static bool bTextDay = false;  // szText holds the date of local day llTextDay
  // The stamp is unsigned: widening it to time_t keeps stamps past 2038.
  time_t tStamp = static_cast<time_t>(dwStamp);
  // A list's stamps come mostly a day at a time: the date part of the text
  // is kept while the local day stays, only the clock is written again.
  long long llDays;
  long lSecs;
  bool bSteady = SteadyLocalDay(tStamp, &llDays, &lSecs);
  if (bSteady && bTextDay && llDays == llTextDay) {
    PutClock(szText + 11, lSecs);
    return szText;
  }
  bTextDay = false;
  if (!BuildStampText(szText, tStamp)) return nullptr;
  if (bSteady) llTextDay = llDays, bTextDay = true;
  return szText;
}
