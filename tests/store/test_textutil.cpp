// User names, the recipient splitter, date and clock texts, list lines.
#include "fixture.h"

#include <cstdlib>
#include <ctime>

TEST(TextUtil, LowerAndLetterTest) {
  char a[] = "ALICE", b[] = "a1_Z";
  VPLower(a);
  VPLower(b);
  EXPECT_STREQ(a, "alice");
  EXPECT_STREQ(b, "a1_z");
  struct {
    const char *s;
    BOOL pure, valid;
  } cases[] = {{"alice", 1, 1}, {"alice2", 0, 0}, {"al ice", 0, 0}, {"Alice", 0, 0}, {"", 1, 0},
               {"postmast", 1, 0}, {"abcdefgh", 1, 1}, {"abcdefghi", 1, 0}, {"caf\xe9", 0, 0}};
  for (auto &c : cases) {
    EXPECT_EQ(VPIsPureChar(c.s), c.pure) << c.s;
    EXPECT_EQ(VPIsValidUserName(c.s), c.valid) << c.s;
  }
}

TEST(TextUtil, RecipientListsSplitIntoNames) {
  struct {
    const char *list;
    std::vector<std::string> names;
  } cases[] = {
      {"Bob, Carol;dave", {"bob", "carol", "dave"}},
      {"  ,,", {}},
      {"", {}},
      {"Maximilian", {"maximili"}},
      {"bob, bob", {"bob", "bob"}},
      {"x9y\xe9z", {"x", "y", "z"}},
  };
  for (auto &c : cases) {
    char list[128], who[10];
    lstrcpy(list, c.list);
    std::vector<std::string> got;
    while (ParseRecipientList(list, who) == 0) got.push_back(who);
    EXPECT_EQ(got, c.names) << c.list;
    EXPECT_STREQ(who, "");
  }
  char list[128] = "Bob, Carol;dave", who[10];
  ParseRecipientList(list, who);
  EXPECT_STREQ(list, "carol;dave");
}

class TimeText : public ::testing::TestWithParam<const char *> {};

// 5 March 1991 14:03:22 local time in each zone gives the same texts.
TEST_P(TimeText, DateAndClockOfALocalTime) {
  setenv("TZ", GetParam(), 1);
  tzset();
  struct tm tm = {};
  tm.tm_year = 91, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 14, tm.tm_min = 3, tm.tm_sec = 22;
  tm.tm_isdst = -1;
  LONG stamp = (LONG)mktime(&tm);
  char date[20], clock[20];
  GetDateString(date, stamp);
  GetTimeString(clock, stamp);
  EXPECT_STREQ(date, "Tue Mar 05, 1991");
  EXPECT_STREQ(clock, "14:03:22");
  unsetenv("TZ");
  tzset();
}
INSTANTIATE_TEST_SUITE_P(Zones, TimeText, ::testing::Values("UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9"));

TEST(TextUtil, StampsAfter2038ReadAsUnsigned) {
  setenv("TZ", "UTC0", 1);
  tzset();
  char date[20], clock[20];
  GetDateString(date, (LONG)0x80000000u);  // 2038-01-19 03:14:08 UTC
  GetTimeString(clock, (LONG)0x80000000u);
  EXPECT_STREQ(date, "Tue Jan 19, 2038");
  EXPECT_STREQ(clock, "03:14:08");
  GetDateString(date, (LONG)0xFFFFFFFFu);
  EXPECT_STREQ(date, "Sun Feb 07, 2106");
  unsetenv("TZ");
  tzset();
}

TEST(TextUtil, ListLinesFollowTheState) {
  setenv("TZ", "UTC0", 1);
  tzset();
  MailMsg m = {};
  lstrcpy(m.sender, "alice");
  lstrcpy(m.title, "Lunch");
  m.sendTime = 668181802;  // Tue Mar 05 14:03:22 1991 UTC
  char line[256];
  struct {
    SHORT state;
    const char *line;
  } cases[] = {{STATE_NEW, "N  1.  alice  \t14:03:22  Tue Mar 05, 1991 \tLunch"},
               {STATE_READ, "R  1.  alice  \t14:03:22  Tue Mar 05, 1991 \tLunch"},
               {12, "R  1.  alice  \t14:03:22  Tue Mar 05, 1991 \tLunch"}};
  for (auto &c : cases) {
    m.state = c.state;
    VPFormatListLine(line, 1, &m);
    EXPECT_STREQ(line, c.line);
  }
  unsetenv("TZ");
  tzset();
}
