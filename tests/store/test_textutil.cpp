// User names and the users of a mail directory, the recipient splitter,
// date and clock texts, list lines, the title and quote of a reply.
#include "platform/system/seams.h"
#include "fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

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

// Sender and title go into the line eight bytes at a time: blanks for
// control characters and DEL wherever they stand in a word, bytes past 127
// kept, fields that fill their arrays, and numbers of every length.
TEST(TextUtil, ListLinesShowEveryByteOfSenderAndTitle) {
  setenv("TZ", "UTC0", 1);
  tzset();
  auto shown = [](const std::string &s) {
    std::string out;
    for (char c : s) out += ((unsigned char)c < 32 || c == 127) ? ' ' : c;
    return out;
  };
  const std::string t127(127, 't');
  struct {
    std::string sender, title;
    int number;
  } cases[] = {
      {"bob", "Lunch", 1},
      {"abcdefgh", "12345678", 9},
      {"abcdefghi", "1234567\x7f" "9", 10},
      {"a\x01" "b", "\t\x1f" "start and end\x7f", 99},
      {"mallory", "Caf\xc3\xa9 \xe2\x82\xac \x80\xff mixed", 100},
      {"carol", t127, 12345},
      {"dave", t127.substr(0, 120) + "\x02" "xxxxx\x7f", 2147483647},
      {"erin", "", -5},
      {"frank", "abcdefghijklmnopqrst\x05uvwxyz0123456789ABCDEFGHIJ\x1b" "end", 7},
  };
  for (auto &c : cases) {
    MailMsg m = {};
    memcpy(m.sender, c.sender.data(), c.sender.size());
    memcpy(m.title, c.title.data(), c.title.size());
    m.sendTime = 668181802;  // Tue Mar 05 14:03:22 1991 UTC
    char line[LIST_LINE_SIZE];
    int len = VPFormatListLine(line, c.number, &m);
    std::string expect = "R  " + std::to_string(c.number) + ".  " + shown(c.sender) +
                         "  \t14:03:22  Tue Mar 05, 1991 \t" + shown(c.title);
    EXPECT_EQ(std::string(line, (size_t)len), expect) << c.title;
    EXPECT_EQ(line[len], 0);
  }
  unsetenv("TZ");
  tzset();
}

// A list line as a screen reader reads it: a sentence of the line's own
// bytes (up to cbLine, no zero needed), the end line, any other line with
// its tabs as blanks; a buffer too small cuts before a whole character.
TEST(TextUtil, ListLinesReadAsSentences) {
  setenv("TZ", "UTC0", 1);
  tzset();
  struct {
    SHORT state;
    const char *sender, *title;
    int number;
    const char *sentence;
  } messages[] = {
      {STATE_NEW, "alice", "Lunch", 1, "New message 1 from alice, 14:03:22 Tue Mar 05, 1991: Lunch"},
      {STATE_READ, "bob", "Re: Lunch  on Friday", 12345, "Message 12345 from bob, 14:03:22 Tue Mar 05, 1991: Re: Lunch  on Friday"},
      {STATE_READ, "erin", "", 7, "Message 7 from erin, 14:03:22 Tue Mar 05, 1991"},
      {STATE_NEW, "a\tb", "Caf\xc3\xa9\t\xe2\x82\xac", 99, "New message 99 from a b, 14:03:22 Tue Mar 05, 1991: Caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (auto &c : messages) {
    MailMsg m = {};
    lstrcpy(m.sender, c.sender);
    lstrcpy(m.title, c.title);
    m.state = c.state;
    m.sendTime = 668181802;  // Tue Mar 05 14:03:22 1991 UTC
    char line[LIST_LINE_SIZE + 8];
    int cbLine = VPFormatListLine(line, c.number, &m);
    memcpy(line + cbLine, "XYZ", 4);  // past the bytes given: not read
    char out[LIST_LINE_SIZE + LIST_LINE_SIZE];
    int n = VPListLineSentence(line, cbLine, out, (int)sizeof out);
    EXPECT_EQ(std::string(out, (size_t)n), c.sentence) << c.title;
    EXPECT_EQ(out[n], 0);
  }
  struct {
    std::string line, sentence;
  } others[] = {{END_OF_MAIL_LINE, "End of mail"},
                {"a\tb\t", "a b "},
                {"", ""},
                {"1.  longer than the head of a line  \t12:00 \tno mark", "1.  longer than the head of a line   12:00  no mark"}};
  for (auto &c : others) {
    char out[64];
    int n = VPListLineSentence(c.line.c_str(), (int)c.line.size(), out, (int)sizeof out);
    EXPECT_EQ(std::string(out, (size_t)n), c.sentence) << c.line;
  }
  MailMsg m = {};
  lstrcpy(m.sender, "bob");
  lstrcpy(m.title, "Caf\xc3\xa9 au lait");
  m.sendTime = 668181802;
  char line[LIST_LINE_SIZE];
  int cbLine = VPFormatListLine(line, 2, &m);
  const std::string whole = "Message 2 from bob, 14:03:22 Tue Mar 05, 1991: Caf\xc3\xa9 au lait";
  const size_t iAcute = whole.find("\xc3");
  for (size_t cbOut : {size_t{1}, iAcute + 1, iAcute + 2, iAcute + 3, whole.size(), whole.size() + 1}) {
    char out[LIST_LINE_SIZE];
    memset(out, 'z', sizeof out);
    int n = VPListLineSentence(line, cbLine, out, (int)cbOut);
    size_t cbExpected = cbOut - 1 < iAcute + 2 ? std::min(cbOut - 1, iAcute) : cbOut - 1;
    if (cbOut == whole.size() + 1) cbExpected = whole.size();
    EXPECT_EQ(std::string(out, (size_t)n), whole.substr(0, cbExpected)) << cbOut;
    EXPECT_EQ(out[n], 0) << cbOut;
  }
  unsetenv("TZ");
  tzset();
}

TEST(TextUtil, ReplyTitleAddsThePrefixOnceAndFitsTheField) {
  const std::string a122(122, 'a'), a123(123, 'a'), a127(127, 'a');
  struct {
    std::string title, reply;
  } cases[] = {
      {"Lunch", "Re: Lunch"},
      {"Re: x", "Re: x"},
      {"", "Re: "},
      {"re: x", "Re: re: x"},  // only the prefix as replies write it counts
      {"Re:x", "Re: Re:x"},
      {a123, "Re: " + a123},   // exactly fills the field
      {a127, "Re: " + a123},
      {"Re: " + a123, "Re: " + a123},
      {a122 + "\xc3\xa9", "Re: " + a122},  // the cut would split the two bytes of an e acute
  };
  for (auto &c : cases) {
    char reply[TITLE_MAX + 1];
    memset(reply, 'z', sizeof reply);
    VPMakeReplyTitle(reply, c.title.c_str());
    EXPECT_EQ(std::string(reply), c.reply) << c.title;
  }
}

TEST(TextUtil, QuoteFollowsTheWordsLineByLineAndIsCutAtALineEnd) {
  setenv("TZ", "UTC0", 1);
  tzset();
  MailMsg m = {};
  lstrcpy(m.sender, "bob");
  m.sendTime = 668700202;  // Mon Mar 11 14:03:22 1991 UTC
  const std::string ON = "On Mon Mar 11, 1991 at 14:03:22, bob wrote:\r\n";  // 45 bytes
  struct {
    const char *label;
    std::string words, original;
    int cbText;
    std::string text;  // the text afterwards
    bool bRefused;     // -1: the words keep no room for their line end
  } cases[] = {
      {"no words", "", "Item one.\r\nItem two.", 256, "\r\n" + ON + "> Item one.\r\n> Item two.", false},
      {"words with their line end", "Yes\r\n", "a\r\n", 256, "Yes\r\n" + ON + "> a\r\n", false},
      {"lone line ends and an empty line", "Yes", "a\n\nb\rc", 256, "Yes\r\n" + ON + "> a\r\n> \r\n> b\r\n> c", false},
      {"empty original", "Yes", "", 256, "Yes\r\n" + ON, false},
      {"a zero ends the original", "", std::string("a\0b", 3), 256, "\r\n" + ON + "> a", false},
      {"last line just fits", "", "one\r\ntwo", 60, "\r\n" + ON + "> one\r\n> two", false},
      {"last line one byte over", "", "one\r\ntwo", 59, "\r\n" + ON + "> one\r\n", false},
      {"no room for the On line", "", "one", 40, "\r\n", false},
      {"no room for the words' line end", "x", "one", 2, "x", true},
  };
  for (auto &c : cases) {
    std::vector<char> text(c.cbText, 'z');
    lstrcpy(text.data(), c.words.c_str());
    int iLen = VPQuoteForReply(text.data(), c.cbText, &m, c.original.data(), (LONG)c.original.size());
    EXPECT_EQ(std::string(text.data()), c.text) << c.label;
    EXPECT_EQ(iLen, c.bRefused ? -1 : (int)c.text.size()) << c.label;
  }
  unsetenv("TZ");
  tzset();
}

// A reply goes to the sender only when the sender field is one user name;
// anything a recipient list would split, or no name at all, is refused.
TEST(TextUtil, ReplyRecipientIsTheSenderWhenItIsOneUserName) {
  struct { const char *sender; bool one; } cases[] = {
      {"alice", true},      {"abcdefgh", true}, {"alice ma", false}, {"alice,ma", false}, {"Alice", false},
      {"postmast", false},  {"", false},        {"al1ce", false},    {"\x1b[2Jbob", false}, {"bob\t", false},
  };
  for (auto &c : cases) {
    MailMsg m;
    memset(&m, 0, sizeof m);
    lstrcpyn(m.sender, c.sender, sizeof m.sender);
    char szTo[USER_NAME_MAX + 1] = "junk";
    VPClearFailure();
    EXPECT_EQ(VPReplyRecipient(&m, 3, szTo), c.one ? 1 : 0) << c.sender;
    EXPECT_STREQ(szTo, c.one ? c.sender : "") << c.sender;
    if (c.one) continue;
    EXPECT_EQ(std::string(VPErrorText),
              std::string("cannot reply: the sender of message 3, \"") + c.sender + "\", is not one user name");
    EXPECT_EQ(VPFailure, VPFAIL_OTHER);
  }
  MailMsg full;  // a sender field that fills its place, with no zero of its own
  memset(&full, 'a', sizeof full);
  char szTo[USER_NAME_MAX + 1];
  EXPECT_EQ(VPReplyRecipient(&full, 1, szTo), 0) << "nine letters are no user name";
}

// Users are the names of *.vp entries that are user names, of any kind of
// entry; the first nMax in sorted order are kept and all are counted.
TEST_F(StoreTest, UsersAreTheMailboxNamesSortedAndCounted) {
  for (const char *lpName : {"zed.vp", "bob.vp", "Carl.vp", "postmast.vp", "x1.vp", "abcdefghi.vp", ".vp", "erin.lck",
                             "fred.vp.tmp", "alice.vp", "amy.VP"})
    WriteBytes(lpName, {});
  ASSERT_EQ(mkdir(Path("dave.vp").c_str(), 0700), 0);
  char names[8][USER_NAME_MAX + 1];
  ASSERT_EQ(VPListUsers(names, 8, NULL), 4);
  EXPECT_EQ(std::vector<std::string>(names, names + 4), (std::vector<std::string>{"alice", "bob", "dave", "zed"}));
  memset(names, 0, sizeof names);
  ASSERT_EQ(VPListUsers(names, 2, NULL), 4) << "all are counted";
  EXPECT_EQ(std::vector<std::string>(names, names + 3), (std::vector<std::string>{"alice", "bob", ""}));
  EXPECT_EQ(VPListUsers(NULL, 0, NULL), 4);

  FileSyscalls.readdir = [](DIR *) -> struct dirent * {
    errno = EIO;
    return nullptr;
  };
  EXPECT_EQ(VPListUsers(names, 8, ""), -1);
  EXPECT_EQ(std::string(VPErrorText), "cannot read the mail directory " + dir + ": " + strerror(EIO));
}

// Many names in the directory's own order: the nMax smallest of those that
// begin with the prefix come back sorted, whatever the order they were
// found in, and every match is counted.
TEST_F(StoreTest, UsersKeepTheSmallestMatchesOfAPrefix) {
  std::vector<std::string> all;
  unsigned state = 12345;
  for (int i = 0; i < 600; i++) {
    state = state * 1103515245u + 12345u;
    std::string name;
    for (int k = 0, len = 1 + (int)(state >> 8) % 6; k < len; k++) name += (char)('a' + (state >> (k * 3 + 11)) % 3);
    all.push_back(name);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<std::string> shuffled = all;
  std::reverse(shuffled.begin() + (long)shuffled.size() / 3, shuffled.end());
  for (const std::string &name : shuffled) WriteBytes(name + ".vp", {});
  WriteBytes("ab.vp.tmp", {});
  struct PrefixCase { const char *prefix; int nMax; };
  const PrefixCase cases[] = {{NULL, 5}, {"", 1}, {"a", 10}, {"ab", 1000}, {"cab", 3}, {"ccccccccc", 4}, {"ab.", 4},
                              {"b", 0}};
  for (const PrefixCase &c : cases) {
    std::vector<std::string> want;
    for (const std::string &name : all)
      if (name.compare(0, strlen(c.prefix ? c.prefix : ""), c.prefix ? c.prefix : "") == 0) want.push_back(name);
    std::unique_ptr<char[][USER_NAME_MAX + 1]> names(new char[std::max(c.nMax, 1)][USER_NAME_MAX + 1]);
    int n = VPListUsers(c.nMax ? names.get() : NULL, c.nMax, c.prefix);
    std::string label = std::string("prefix ") + (c.prefix ? c.prefix : "NULL") + ", nMax " + std::to_string(c.nMax);
    ASSERT_EQ(n, (int)want.size()) << label;
    want.resize(std::min(want.size(), (size_t)c.nMax));
    EXPECT_EQ(std::vector<std::string>(names.get(), names.get() + want.size()), want) << label;
  }
}
