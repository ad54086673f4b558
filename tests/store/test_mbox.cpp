// The mbox export: the exact bytes of a small mailbox, the headers that
// names and titles of any bytes give, the body lines a text gives, and the
// export's file: private, replaced only when asked, never half written.
#include "fixture.h"
#include "platform/system/seams.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }

std::string Repeat(const std::string &s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

Bytes Join(const std::vector<Bytes> &records) {
  Bytes box;
  for (const Bytes &r : records) box.insert(box.end(), r.begin(), r.end());
  return box;
}

// Splits at LF only, so a CR stays in its line. The LF that ends the text adds no empty last line,
// and empty lines inside it are kept.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The bytes that base64 text stands for.
std::string FromBase64(const std::string &text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, nBits = 0;
  for (char c : text) {
    if (c == '=') break;
    // Each digit adds six bits at the low end, and bits already given out may drift off the top
    // unharmed, since only the low nBits still count. After two digits 12 bits are held: the upper
    // 8 go out as a byte and 4 wait for the next digit.
    bits = (bits << 6) | (unsigned)digits.find(c);
    if ((nBits += 6) >= 8) out += (char)((bits >> (nBits -= 8)) & 0xFF);
  }
  return out;
}

// 1 if s is whole UTF-8 characters: no sequence cut at either end.
bool WholeCharacters(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    // The lead byte gives the length. A continuation byte (0x80 to 0xBF) in lead position gives 0,
    // which is how a character cut at its start shows; one cut at its end runs past the size.
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Every message ends in an empty line of its own, after the line end that the export adds if the
// text has none. Only the read message has a Status header. The second date has a one-digit day,
// so it shows both paddings: a space in the From_ line, a zero in the Date header.
const char ExactBox[] =
    "From alice@vesk Mon Mar 11 14:03:22 1991\n"
    "From: alice@vesk\n"
    "To: bob@vesk\n"
    "Date: Mon, 11 Mar 1991 14:03:22 +0000\n"
    "Subject: Lunch\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n"
    "Status: RO\n"
    "\n"
    "Hello\n"
    ">From here\n"
    ">>From there\n"
    "\n"
    "From carol@vesk Thu Mar  5 14:03:22 2026\n"
    "From: carol@vesk\n"
    "To: bob@vesk\n"
    "Date: Thu, 05 Mar 2026 14:03:22 +0000\n"
    "Subject: =?UTF-8?B?Q2Fmw6kg5Lit5paH?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n"
    "\n"
    "no line end\n"
    "\n";

// The two messages of ExactBox: a read one with From lines, a new one with
// a title past ASCII and a text without a line end at its end.
Bytes ReadRecord() {
  return Record("alice", "bob", "Lunch", "Hello\r\nFrom here\r\n>From there\r\n", STATE_READ, 668700202);
}
Bytes NewRecord() {
  return Record("carol", "bob", "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", "no line end", STATE_NEW, 1772719402);
}

// Tests here put raw records into bob.vp, export them and look at the resulting out.mbox, either
// through a handle the test opened (Export) or by path (VPExportMboxFile), where creating and
// replacing the file are tested too.
class MboxTest : public StoreTest {
 protected:
  MAILBOXREF bob = {NULL, "bob"};

  // bob's mailbox of records, exported through an open file: its bytes.
  std::string Export(const std::vector<Bytes> &records, LONG lExpected) {
    WriteBytes("bob.vp", Join(records));
    // OF_CREATE empties an out.mbox from an earlier call, so cases run in a loop do not see each
    // other's bytes.
    HFILE hFile = OpenFile(Path("out.mbox").c_str(), NULL, OF_CREATE | OF_WRITE);
    EXPECT_NE(hFile, HFILE_ERROR);
    // The result is the number of messages written; a damaged stretch is not counted.
    EXPECT_EQ(VPExportMbox(&bob, hFile), lExpected) << VPErrorText;
    // The export leaves the handle open for its caller, so the close must succeed here, and it
    // comes before the bytes are read back.
    EXPECT_EQ(_lclose(hFile), 0);
    return Str(ReadBytes("out.mbox"));
  }

  // What one record's message holds after its headers' empty line.
  std::string BodyOf(const Bytes &record) {
    std::string box = Export({record}, 1);
    // The first empty line ends the headers. What follows still holds the empty line that closes
    // the message, so an empty text gives "\n". Without an empty line the whole box is returned,
    // to be seen in the failure text.
    size_t at = box.find("\n\n");
    return at == std::string::npos ? box : box.substr(at + 2);
  }

  // Scratch files of an export by path, known by the prefix "out.mbox."; the final dot keeps
  // out.mbox itself from being counted.
  std::vector<std::string> LeftOver() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string().rfind("out.mbox.", 0) == 0) names.push_back(e.path().filename());
    return names;
  }

  // A missing file gives 0, which differs from the 0600 the tests expect.
  unsigned ModeOf(const std::string &name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0;
  }
};

TEST_F(MboxTest, ReadAndNewMessagesGiveTheseBytes) {
  EXPECT_EQ(Export({ReadRecord(), NewRecord()}, 2), ExactBox);
}

struct HeaderCase {
  const char *sender, *title;
  // Only a start, because the date follows it. The address takes one _ for each byte it cannot
  // hold, so a two-byte character gives two, and an empty name gives a single _.
  const char *fromLine;  // the start of the From_ line
  const char *from, *subject;
};

TEST_F(MboxTest, NamesAndTitlesOfAnyBytesGiveHeadersThatHold) {
  const HeaderCase cases[] = {
      {"alice", "Lunch at 12", "From alice@vesk ", "From: alice@vesk", "Subject: Lunch at 12"},
      {"BOB", "", "From BOB@vesk ", "From: BOB@vesk", "Subject:"},
      {"", "x", "From _@vesk ", "From: _@vesk", "Subject: x"},
      {"alice ma", "x", "From alice_ma@vesk ", "From: =?UTF-8?B?YWxpY2UgbWE=?= <alice_ma@vesk>", "Subject: x"},
      {"\xc3\xa9mile", "x", "From __mile@vesk ", "From: =?UTF-8?B?w6ltaWxl?= <__mile@vesk>", "Subject: x"},
      {"a\x1b" "b", "x", "From a_b@vesk ", "From: =?UTF-8?B?YeKQm2I=?= <a_b@vesk>", "Subject: x"},
      {"dave", "Bad \xff\xfe bytes", "From dave@vesk ", "From: dave@vesk",
       "Subject: =?UTF-8?B?QmFkIO+/ve+/vSBieXRlcw==?="},
      {"dave", "one\r\ntwo", "From dave@vesk ", "From: dave@vesk", "Subject: =?UTF-8?B?b25l4pCN4pCKdHdv?="},
      {"dave", "Tab\there", "From dave@vesk ", "From: dave@vesk", "Subject: =?UTF-8?B?VGFi4pCJaGVyZQ==?="},
      {"dave", "del\x7f", "From dave@vesk ", "From: dave@vesk", "Subject: =?UTF-8?B?ZGVs4pCh?="},
      {"dave", "\xc2\x9b" "31m", "From dave@vesk ", "From: dave@vesk", "Subject: =?UTF-8?B?77+9MzFt?="},  // C1 CSI
      {"dave", "\xe4\xb8 cut", "From dave@vesk ", "From: dave@vesk", "Subject: =?UTF-8?B?77+977+9IGN1dA==?="},
      {"dave", "\xed\xa0\x80 surrogate", "From dave@vesk ", "From: dave@vesk",
       "Subject: =?UTF-8?B?77+977+977+9IHN1cnJvZ2F0ZQ==?="},
      {"dave", "\xc0\xaf overlong", "From dave@vesk ", "From: dave@vesk", "Subject: =?UTF-8?B?77+977+9IG92ZXJsb25n?="},
      // Plain ASCII that a reader would decode, or trim, is encoded too.
      {"dave", "=?UTF-8?B?SGk=?=", "From dave@vesk ", "From: dave@vesk",
       "Subject: =?UTF-8?B?PT9VVEYtOD9CP1NHaz0/PQ==?="},
      {"dave", " lead", "From dave@vesk ", "From: dave@vesk", "Subject: =?UTF-8?B?IGxlYWQ=?="},
  };
  for (const HeaderCase &c : cases) {
    std::vector<std::string> lines = Lines(Export({Record(c.sender, "bob", c.title, "t")}, 1));
    // Fatal, because the lines are read by index: From_, From, To, Date, then Subject at 4.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind(c.fromLine, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], c.from) << c.sender;
    // The whole line is compared, so a CR LF in a title must stay inside the encoded word and not
    // begin a header of its own.
    EXPECT_EQ(lines[4], c.subject) << c.title;
  }
}

TEST_F(MboxTest, LongTitlesFoldIntoWholeCharacterWordsOfShortLines) {
  const struct {
    // The second and third titles are 127 bytes long (1 + 42 * 3 and 63 * 2 + 1), which fills the
    // 128-byte title field up to its closing zero.
    std::string title, shown;  // the title as stored, and as a reader decodes it
  } cases[] = {
      {Repeat("\xff", TITLE_MAX), Repeat("\xef\xbf\xbd", TITLE_MAX)},  // each byte a U+FFFD
      {"x" + Repeat("\xe4\xb8\xad", 42), "x" + Repeat("\xe4\xb8\xad", 42)},  // no word ends on a 36-byte mark
      {Repeat("\xc3\x89", 63) + "\xc3", Repeat("\xc3\x89", 63) + "\xef\xbf\xbd"},  // the last character cut
  };
  for (const auto &c : cases) {
    std::vector<std::string> lines = Lines(Export({Record("alice", "bob", c.title.c_str(), "t")}, 1));
    std::string decoded;
    size_t i = 4;
    for (; i < lines.size() && (i == 4 || lines[i][0] == ' '); i++) {
      const std::string &line = lines[i];
      EXPECT_LE(line.size(), 76u) << line;
      size_t open = line.find("=?UTF-8?B?"), close = line.rfind("?=");
      ASSERT_TRUE(open != std::string::npos && close > open) << line;
      // The opening mark is 10 characters long, so the base64 text lies between open + 10 and
      // close.
      std::string word = FromBase64(line.substr(open + 10, close - open - 10));
      // Readers may decode each encoded word on its own, so a character split over two words would
      // be lost even though the joined bytes are right.
      EXPECT_TRUE(WholeCharacters(word)) << line;
      // Joined without the fold's space, as mail readers drop white space between neighbouring
      // encoded words.
      decoded += word;
    }
    // An unfolded Subject would stop the loop at 5.
    EXPECT_GT(i, 5u) << "folded";
    EXPECT_EQ(decoded, c.shown);
    for (const std::string &line : lines)
      for (char ch : line) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e) << "header byte " << (int)(unsigned char)ch;
    ASSERT_LT(i, lines.size());
    // The header right after the fold must be the next one, so no piece of the title was left on a
    // line without its space.
    EXPECT_EQ(lines[i], "MIME-Version: 1.0");
  }
}

// A line of any number of > followed by "From " gets one more >, so taking one off gives the text
// back. "From" without the space, or after a leading space, stays as it is.
TEST_F(MboxTest, TextsGiveLfLinesWithFromLinesQuoted) {
  const struct {
    const char *text, *body;  // body: after the headers' empty line
  } cases[] = {
      {"", "\n"},
      {"a\r\nb", "a\nb\n\n"},
      {"ends\r\n", "ends\n\n"},
      {"From x\r\n>From y\r\n>>From z\r\nFrom\r\n From w\r\nFromage\r\n>From",
       ">From x\n>>From y\n>>>From z\nFrom\n From w\nFromage\n>From\n\n"},
      {"lone\rcr\r\n\r\n", "lone\rcr\n\n\n"},
      {"cr at the end\r", "cr at the end\r\n\n"},  // a CR without its LF is no line end
      {"lf only\nFrom next", "lf only\n>From next\n\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(BodyOf(Record("alice", "bob", "t", c.text)), c.body) << c.text;
}

TEST_F(MboxTest, ARecordWithoutTextTakesNotTheTextBeforeIt) {
  // Built field by field because this record has no text field at all, unlike one whose text is
  // empty. It follows a record with a text, so a text kept over from the last message would show
  // up twice.
  Bytes bare;
  PutField(bare, TAG_VERSION, 2, LE(MAILMSG_VERSION, 2));
  PutField(bare, TAG_SENDER, 9, Fixed("carol", 9));
  PutField(bare, TAG_TITLE, 128, Fixed("bare", 128));
  PutField(bare, TAG_END, 0, {});
  std::string box = Export({Record("alice", "bob", "t", "secret"), bare}, 2);
  EXPECT_EQ(box.find("secret"), box.rfind("secret"));
  // The three line ends are that of the last header, the empty line after the headers, and the one
  // that closes the message.
  EXPECT_EQ(box.substr(box.size() - 3), "\n\n\n") << "an empty body";
}

TEST_F(MboxTest, DamageIsPassedOverAndNamed) {
  // The 50 junk bytes stand between two whole records: the export must find the next record after
  // them, and it still succeeds, with the damage told in the warning text.
  std::string box = Export({Record("alice", "bob", "one", "1"), Bytes(50, 'j'), Record("carol", "bob", "two", "2")}, 2);
  EXPECT_NE(box.find("Subject: two"), std::string::npos);
  EXPECT_NE(std::string(VPWarningText).find("bob.vp is damaged"), std::string::npos) << VPWarningText;
}

TEST_F(MboxTest, TheFileIsPrivateAndReplacedOnlyWhenAsked) {
  WriteBytes("bob.vp", ReadRecord());
  std::string out = Path("out.mbox");
  ASSERT_EQ(VPExportMboxFile(&bob, out.c_str(), 0), 1) << VPErrorText;
  EXPECT_EQ(ModeOf("out.mbox"), 0600u);
  std::string first = Str(ReadBytes("out.mbox"));
  // The mailbox now holds two messages, so a replacement made despite the refusal would change the
  // bytes compared below.
  WriteBytes("bob.vp", Join({ReadRecord(), NewRecord()}));
  EXPECT_EQ(VPExportMboxFile(&bob, out.c_str(), 0), -1);
  EXPECT_EQ(FileLastError(), EEXIST);
  EXPECT_NE(std::string(VPErrorText).find(out), std::string::npos) << VPErrorText;
  EXPECT_EQ(Str(ReadBytes("out.mbox")), first);
  // Widened on purpose: the replacement must come out as 0600 and not take over the mode of the
  // file it replaces.
  chmod(out.c_str(), 0644);
  ASSERT_EQ(VPExportMboxFile(&bob, out.c_str(), 1), 2) << VPErrorText;
  EXPECT_EQ(Str(ReadBytes("out.mbox")), ExactBox);
  EXPECT_EQ(ModeOf("out.mbox"), 0600u);
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(MboxTest, AFailedExportLeavesTheFileAsItWas) {
  WriteBytes("bob.vp", Record("alice", "bob", "Lunch", "Hello"));
  WriteBytes("out.mbox", {'o', 'l', 'd'});
  std::string out = Path("out.mbox");
  // First failure: the mailbox's lock is stale, so the export is refused although replacing was
  // asked for. The lock is removed afterwards so that the second failure comes from the writes.
  WriteStaleLock("bob.lck");
  EXPECT_EQ(VPExportMboxFile(&bob, out.c_str(), 1), -1);
  EXPECT_EQ(VPFailure, VPFAIL_STALE) << VPErrorText;
  std::filesystem::remove(Path("bob.lck"));
  // The lock's token still gets written; the export's bytes do not.
  FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
    // Writes under 16 bytes go through and longer ones fail as on a full disk.
    if (n < 16) return pwrite(fd, p, n, off);
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(VPExportMboxFile(&bob, out.c_str(), 1), -1);
  // The replaced call is shared by the whole program, so it is put back before anything else
  // writes.
  FileResetSyscalls();
  EXPECT_NE(std::string(VPErrorText).find(strerror(ENOSPC)), std::string::npos) << VPErrorText;
  EXPECT_EQ(Str(ReadBytes("out.mbox")), "old");
  EXPECT_TRUE(LeftOver().empty());
}

}  // namespace
