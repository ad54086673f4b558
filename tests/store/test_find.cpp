// The word search: queries of words against one small mailbox, through the
// list with texts and through the list lines the window holds.
#include "fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each message's record and list line, as the list hands them on.
struct Listed {
  std::vector<MailMsg> msgs;
  std::vector<std::string> texts, lines;
};

char g_Text[TEXT_BUFFER_SIZE];

BOOL Keep(LONG lNumber, const MailMsg *lpMsg, LPVOID lpContext) {
  Listed *lpListed = (Listed *)lpContext;
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, (int)lNumber, lpMsg);
  lpListed->msgs.push_back(*lpMsg);
  lpListed->texts.emplace_back(g_Text);
  lpListed->lines.emplace_back(szLine);
  return 1;
}

class FindTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Bytes box;
    const struct {
      const char *sender, *title, *text;
    } records[] = {
        {"alice", "Lunch on Friday", "Shall we meet at noon?"},
        {"bob", "Café at the ÉCOLE", "Bring the Übersicht."},
        {"carol", "Re: lunch", "Yes, and the report on STRASSE works"},
        {"dave", "Bad \xff\xfe bytes \x01here", "nothing to see"},
        {"\xc3\x89mile", "Ω and ж", "ΣΊΣΥΦΟΣ"},
    };
    for (auto &r : records) {
      Bytes rec = Record(r.sender, "bob", r.title, r.text);
      box.insert(box.end(), rec.begin(), rec.end());
    }
    WriteBytes("bob.vp", box);
    const LISTCALLS calls = {NULL, Keep, g_Text, sizeof g_Text};
    MAILBOXREF ref = {NULL, "bob"};
    RECORDWALK walk;
    ASSERT_EQ(VPListMailboxOf(&ref, &calls, &listed, &walk), 1) << VPErrorText;
    ASSERT_EQ(listed.msgs.size(), 5u);
  }

  // The numbers of the messages the query matches, checked to be the same
  // by the record and, without texts, by the list line.
  std::vector<int> Matches(const std::string &typed, BOOL bTexts) {
    static FINDQUERY query;
    VPMakeFindQuery(&query, typed.c_str(), bTexts);
    std::vector<int> found;
    for (size_t i = 0; i < listed.msgs.size(); i++) {
      const MailMsg &m = listed.msgs[i];
      BOOL bRecord = VPMessageMatches(&query, m.sender, lstrlen(m.sender), m.title, lstrlen(m.title),
                                      listed.texts[i].c_str(), (LONG)listed.texts[i].size());
      if (!bTexts) {
        EXPECT_EQ(VPListLineMatches(&query, listed.lines[i].c_str(), (int)listed.lines[i].size()), bRecord)
            << "line " << listed.lines[i] << " for " << typed;
      }
      if (bRecord) found.push_back((int)i + 1);
    }
    return found;
  }

  Listed listed;
};

TEST_F(FindTest, EveryWordIsFoundInSomeFieldCaseAside) {
  const struct {
    const char *typed;
    BOOL texts;
    std::vector<int> expected;
  } cases[] = {
      {"lunch", 0, {1, 3}},
      {"LUNCH friday", 0, {1}},            // every word, each anywhere
      {"friday lunch", 0, {1}},
      {"lunch carol", 0, {3}},             // a sender and a title word
      {"ALI", 0, {1}},                     // part of a sender
      {"café école", 0, {2}},              // case of letters past ASCII, both ways
      {"CAFÉ", 0, {2}},
      {"émile ω Ж", 0, {5}},
      {"σίσυφος", 0, {}},                  // a text word, texts off
      {"σίσυφος", 1, {5}},
      {"noon", 0, {}},
      {"noon", 1, {1}},
      {"übersicht bob", 1, {2}},
      {"strasse report", 1, {3}},
      {"lunch noon", 1, {1}},              // one word in the title, one in the text
      {"zebra", 1, {}},                    // nothing found
      {"", 0, {1, 2, 3, 4, 5}},            // no words: everything
      {"  \t ", 0, {1, 2, 3, 4, 5}},
      {"\x01\x02\x1b", 0, {1, 2, 3, 4, 5}},  // control characters separate words, as blanks
      {"here\x01" "bad", 0, {4}},
      {"\xff\xfe", 0, {4}},                // bytes that are not UTF-8 match themselves
      {"\xfe\xff", 0, {}},
      {"re:", 0, {3}},                     // plain text: no character is special
      {".*", 0, {}},
      {"[a-z]", 0, {}},
  };
  for (auto &c : cases) EXPECT_EQ(Matches(c.typed, c.texts), c.expected) << "\"" << c.typed << "\" texts " << c.texts;
}

TEST_F(FindTest, LongQueriesMatchWhatTheyCanAndNeverOverrun) {
  std::string word(10000, 'x');
  EXPECT_EQ(Matches(word, 1), std::vector<int>{});
  std::string many;
  for (int i = 0; i < 5000; i++) many += "lunch ";
  EXPECT_EQ(Matches(many, 0), (std::vector<int>{1, 3})) << "a word given many times is one word";
  std::string huge(3 * TEXT_BUFFER_SIZE, 'y');
  for (size_t i = 1; i < huge.size(); i += 2) huge[i] = ' ';  // more words than a query holds
  static FINDQUERY query;
  EXPECT_GT(VPMakeFindQuery(&query, huge.c_str(), 1), 0);
  EXPECT_EQ(Matches(std::string(FIND_QUERY_SIZE * 2, 'q') + " lunch", 0), std::vector<int>{});
}

TEST(FindQuery, ANarrowerQueryIsKnownAsOne) {
  const struct {
    const char *narrower, *wider;
    BOOL texts, narrows;
  } cases[] = {
      {"lunc", "lun", 0, 1}, {"lunch fri", "lunch", 0, 1}, {"lunch", "lunch fri", 0, 0},
      {"lunch", "unc", 0, 1}, {"LUNCH", "lunch", 0, 1},    {"bob", "lunch", 0, 0},
      {"lunch", "", 0, 1},    {"", "lunch", 0, 0},
  };
  static FINDQUERY narrower, wider;
  for (auto &c : cases) {
    VPMakeFindQuery(&narrower, c.narrower, c.texts);
    VPMakeFindQuery(&wider, c.wider, c.texts);
    EXPECT_EQ(VPQueryNarrows(&narrower, &wider), c.narrows) << c.narrower << " / " << c.wider;
  }
  VPMakeFindQuery(&narrower, "lunch", 1);
  VPMakeFindQuery(&wider, "lunch", 0);
  EXPECT_EQ(VPQueryNarrows(&narrower, &wider), 0) << "texts on and off search other fields";
}

}  // namespace
