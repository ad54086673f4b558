// The local-time text of a 32-bit stamp, built here so that it has the same
// form whatever the C library's locale: "Tue Mar 05 14:03:22 1991\n".
#include "platform/system/system.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const char WEEKDAY_NAMES[] = "SunMonTueWedThuFriSat";
const char MONTH_NAMES[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const int CTIME_TEXT_SIZE = 26;  // 24 characters, the line feed and the zero
const int LAST_FOUR_DIGIT_YEAR = 9999;

// tzset() reads the zone file again on every call when TZ is unset, one
// file-system lookup per text; it runs only when TZ has changed.
void FollowTimeZone() {
  static bool bKnown = false, bHadTz = false;
  static char szLastTz[256];
  const char *lpTz = std::getenv("TZ");
  if (bKnown && (lpTz ? bHadTz && std::strncmp(lpTz, szLastTz, sizeof szLastTz) == 0 : !bHadTz)) return;
  tzset();
  bKnown = true;
  bHadTz = lpTz != nullptr;
  if (lpTz) lstrcpyn(szLastTz, lpTz, sizeof szLastTz);
}

char *PutTwoDigits(char *p, int iValue) {
  p[0] = static_cast<char>('0' + iValue / 10);
  p[1] = static_cast<char>('0' + iValue % 10);
  return p + 2;
}

char *PutName(char *p, const char *lpNames, int iIndex) {
  std::memcpy(p, lpNames + 3 * iIndex, 3);
  return p + 3;
}

}  // namespace

const char *StampText(DWORD dwStamp) {
  static char szText[CTIME_TEXT_SIZE];
  // The stamp is unsigned: widening it to time_t keeps stamps past 2038.
  time_t tStamp = static_cast<time_t>(dwStamp);
  struct tm tmLocal;
  FollowTimeZone();  // localtime_r need not look at TZ again; the text must follow a changed TZ
  if (!localtime_r(&tStamp, &tmLocal)) return nullptr;
  int iYear = tmLocal.tm_year + 1900;
  if (iYear < 0 || iYear > LAST_FOUR_DIGIT_YEAR) return nullptr;
  // "Tue Mar 05 14:03:22 1991\n", built by hand: this runs for every list line.
  char *p = szText;
  p = PutName(p, WEEKDAY_NAMES, tmLocal.tm_wday);
  *p++ = ' ';
  p = PutName(p, MONTH_NAMES, tmLocal.tm_mon);
  *p++ = ' ';
  p = PutTwoDigits(p, tmLocal.tm_mday);
  *p++ = ' ';
  p = PutTwoDigits(p, tmLocal.tm_hour);
  *p++ = ':';
  p = PutTwoDigits(p, tmLocal.tm_min);
  *p++ = ':';
  p = PutTwoDigits(p, tmLocal.tm_sec);
  *p++ = ' ';
  p = PutTwoDigits(p, iYear / 100);
  p = PutTwoDigits(p, iYear % 100);
  *p++ = '\n';
  *p = 0;
  return szText;
}
