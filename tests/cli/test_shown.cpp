// The client's visible form of control characters (cli/shown.cpp): every
// C0 control, DEL and C1 control shown, valid UTF-8 passed, and a message
// text's line ends and tabs kept.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli.h"

namespace {

std::string Shown(const std::string &in, BOOL bText) { return ShownText(in.data(), in.size(), bText); }

// The caret form of the C0 control or DEL c.
std::string Caret(int c) { return std::string("^") + (char)(c == 0x7F ? '?' : c + 0x40); }

struct ShownCase {
  const char *what;
  std::string in;
  std::string line;  // as a name, a title or an error
  std::string text;  // as a message text
};

// Each case is checked both ways, and within the room the output may take.
void CheckCase(const ShownCase &c) {
  EXPECT_EQ(Shown(c.in, FALSE), c.line) << c.what << " (line)";
  EXPECT_EQ(Shown(c.in, TRUE), c.text) << c.what << " (text)";
  for (BOOL bText : {FALSE, TRUE}) EXPECT_LE(Shown(c.in, bText).size(), c.in.size() * SHOWN_GROWTH_MAX) << c.what;
}

TEST(Shown, EveryC0ControlAndDelInCaretForm) {
  for (int c = 0; c < 0x20; c++) {
    std::string in = std::string("a") + (char)c + "b";
    bool bKept = c == '\t' || c == '\n';  // a text's tab and line end
    CheckCase({"C0", in, "a" + Caret(c) + "b", bKept ? in : "a" + Caret(c) + "b"});
  }
  CheckCase({"DEL", "a\x7f" "b", "a^?b", "a^?b"});
  CheckCase({"an ESC sequence that retitles the window", "\x1b]0;owned\x07Hi", "^[]0;owned^GHi", "^[]0;owned^GHi"});
  CheckCase({"printable ASCII", " ~az09!", " ~az09!", " ~az09!"});
}

TEST(Shown, C1ControlsAsUtf8AndAsLoneBytes) {
  for (int c = 0x80; c <= 0x9F; c++) {
    std::string form = "M-" + Caret(c - 0x80);
    std::string utf8 = std::string("x\xc2") + (char)c + "y", lone = std::string("x") + (char)c + "y";
    CheckCase({"C1 as UTF-8", utf8, "x" + form + "y", "x" + form + "y"});
    CheckCase({"C1 as a lone byte", lone, "x" + form + "y", "x" + form + "y"});
  }
}

TEST(Shown, ValidUtf8PassesAndBrokenUtf8ShowsOnlyItsC1Bytes) {
  const ShownCase cases[] = {
      {"two bytes", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"no-break space, the first character past C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
      {"three bytes with a 0x9B continuation", "\xe2\x80\x9b", "\xe2\x80\x9b", "\xe2\x80\x9b"},
      {"euro sign", "\xe2\x82\xac", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four bytes", "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e"},
      {"the last character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"a cut sequence before a C1 byte", "\xe2\x9b", "\xe2M-^[", "\xe2M-^["},
      {"an overlong ESC", "\xc0\x9b", "\xc0M-^[", "\xc0M-^["},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0M-^@", "\xed\xa0M-^@"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xf4M-^PM-^@M-^@", "\xf4M-^PM-^@M-^@"},
      {"a lead byte at the end", "a\xc2", "a\xc2", "a\xc2"},
      {"a Latin-1 letter", "\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9"},
  };
  for (const ShownCase &c : cases) CheckCase(c);
}

TEST(Shown, LineEndsOfATextAndLoneCr) {
  const ShownCase cases[] = {
      {"CR LF", "a\r\nb", "a^M^Jb", "a\nb"},
      {"LF", "a\nb", "a^Jb", "a\nb"},
      {"a lone CR that would overwrite the line", "From: bob\rFrom: alice", "From: bob^MFrom: alice",
       "From: bob^MFrom: alice"},
      {"CR at the end", "a\r", "a^M", "a^M"},
      {"CR CR LF", "a\r\r\nb", "a^M^M^Jb", "a^M\nb"},
      {"LF CR", "a\n\rb", "a^J^Mb", "a\n^Mb"},
      {"tab", "a\tb", "a^Ib", "a\tb"},
      {"empty", "", "", ""},
  };
  for (const ShownCase &c : cases) CheckCase(c);
}

}  // namespace
