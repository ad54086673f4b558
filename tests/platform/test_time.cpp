// The local-time text: fixed English form and leading-zero day, any locale,
// the zone from TZ, unsigned stamps past 2038.
#include "platform/platform.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

const DWORD MARCH_5_1991_14_03_22_UTC = 668181802;
const DWORD MARCH_5_1991_14_03_22_EST = 668199802;
const DWORD JULY_4_1991_NOON_UTC = 678628800;

class CtimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *lpTz = std::getenv("TZ");
    m_bHadTz = lpTz != nullptr;
    if (m_bHadTz) m_strTz = lpTz;
  }
  void TearDown() override {
    if (m_bHadTz) setenv("TZ", m_strTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char *lpTz) {
    setenv("TZ", lpTz, 1);
    tzset();
  }
  static std::string Text(DWORD dwStamp) {
    const char *lpText = StampText(dwStamp);
    return lpText ? lpText : "<null>";
  }

  bool m_bHadTz = false;
  std::string m_strTz;
};

// A zone with summer time that needs no zone database.
const char US_EASTERN[] = "EST5EDT,M3.2.0,M11.1.0";

TEST_F(CtimeTest, TextInTwoZones) {
  struct {
    const char *lpTz;
    DWORD dwStamp;
    const char *lpWant;
  } cases[] = {
      {"UTC", MARCH_5_1991_14_03_22_UTC, "Tue Mar 05 14:03:22 1991\n"},
      {US_EASTERN, MARCH_5_1991_14_03_22_EST, "Tue Mar 05 14:03:22 1991\n"},
      {US_EASTERN, MARCH_5_1991_14_03_22_UTC, "Tue Mar 05 09:03:22 1991\n"},
      {US_EASTERN, JULY_4_1991_NOON_UTC, "Thu Jul 04 08:00:00 1991\n"},  // summer time
      {"UTC", 0, "Thu Jan 01 00:00:00 1970\n"},
      {US_EASTERN, 0, "Wed Dec 31 19:00:00 1969\n"},
      {"UTC", 0x7FFFFFFF, "Tue Jan 19 03:14:07 2038\n"},
      {"UTC", 0xF0000000, "Mon Aug 05 09:04:00 2097\n"},  // past the signed 32-bit end
      {"UTC", 0xFFFFFFFF, "Sun Feb 07 06:28:15 2106\n"},
  };
  for (const auto &c : cases) {
    UseZone(c.lpTz);
    EXPECT_EQ(Text(c.dwStamp), c.lpWant) << c.lpTz << " " << c.dwStamp;
  }
}

TEST_F(CtimeTest, TextIsEnglishWhateverTheLocale) {
  const char *lpLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "es_ES.UTF-8", "de_DE"};
  std::string strSaved = std::setlocale(LC_ALL, nullptr);
  const char *lpFound = nullptr;
  for (const char *lpLocale : lpLocales) {
    if (std::setlocale(LC_ALL, lpLocale)) {
      lpFound = lpLocale;
      break;
    }
  }
  if (!lpFound) GTEST_SKIP() << "no non-English locale installed";
  UseZone("UTC");
  std::string strText = Text(MARCH_5_1991_14_03_22_UTC);
  std::setlocale(LC_ALL, strSaved.c_str());
  EXPECT_EQ(strText, "Tue Mar 05 14:03:22 1991\n") << lpFound;
}

}  // namespace

// The text agrees with the C library's own conversion of every stamp, also
// around a change of offset (summer time begins and ends, a zone with a
// half-hour change, one of +05:45) and for stamps of many days in a row,
// as a list converts them.
TEST_F(CtimeTest, AgreesWithTheCLibraryAcrossOffsetChanges) {
  const char *const Zones[] = {US_EASTERN, "CET-1CEST,M3.5.0,M10.5.0/3", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                               "<+0545>-5:45", "UTC"};
  for (const char *lpTz : Zones) {
    UseZone(lpTz);
    for (DWORD dwStamp = 668181802; dwStamp < 668181802u + 400u * 86400u; dwStamp += 7919) {  // 400 days
      time_t t = (time_t)dwStamp;
      struct tm tmWant;
      ASSERT_NE(localtime_r(&t, &tmWant), nullptr);
      char szWant[32];
      strftime(szWant, sizeof szWant, "%a %b %d %H:%M:%S %Y\n", &tmWant);
      ASSERT_EQ(Text(dwStamp), szWant) << lpTz << " at " << dwStamp;
    }
  }
}
