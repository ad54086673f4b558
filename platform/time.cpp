// The local-time text of a 32-bit stamp, built here so that it has the same
// form whatever the C library's locale: "Tue Mar 05 14:03:22 1991\n".
#include "platform/platform.h"

#include <ctime>

namespace {

const char WEEKDAY_NAMES[] = "SunMonTueWedThuFriSat";
const char MONTH_NAMES[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const int CTIME_TEXT_SIZE = 26;  // 24 characters, the line feed and the zero
const int LAST_FOUR_DIGIT_YEAR = 9999;

}  // namespace

char *ctime(const DWORD *lpTime) {
  static char szText[CTIME_TEXT_SIZE];
  if (!lpTime) return nullptr;
  // The stamp is unsigned: widening it to time_t keeps stamps past 2038.
  time_t tStamp = static_cast<time_t>(*lpTime);
  struct tm tmLocal;
  tzset();  // localtime_r need not look at TZ again; the text must follow a changed TZ
  if (!localtime_r(&tStamp, &tmLocal)) return nullptr;
  int iYear = tmLocal.tm_year + 1900;
  if (iYear < 0 || iYear > LAST_FOUR_DIGIT_YEAR) return nullptr;
  std::snprintf(szText, sizeof szText, "%.3s %.3s %02d %02d:%02d:%02d %04d\n",
                WEEKDAY_NAMES + 3 * tmLocal.tm_wday, MONTH_NAMES + 3 * tmLocal.tm_mon,
                tmLocal.tm_mday, tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec, iYear);
  return szText;
}
