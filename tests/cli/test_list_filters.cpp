// The filters and the order of veskmail-cli list, run as a process against
// one small hand-made mailbox: which lines each command line prints, with
// which exit status, and that a number printed is the message it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "store/vputil.h"
#include "tests/cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A record as the fixture builds it, less its text field: the list takes
// such a record, and it has no text to search.
Bytes RecordWithoutText(const char *sender, const char *title, SHORT state) {
  Bytes b;
  PutField(b, TAG_VERSION, 2, LE(MAILMSG_VERSION, 2));
  PutField(b, TAG_SENDER, 9, Fixed(sender, 9));
  PutField(b, TAG_RECIPIENT, 9, Fixed("bob", 9));
  PutField(b, TAG_SENDTIME, 4, LE(668700900, 4));
  PutField(b, TAG_STATE, 2, LE(state, 2));
  PutField(b, TAG_TITLE, 128, Fixed(title, 128));
  PutField(b, TAG_END, 0, {});
  return b;
}

// bob's mailbox of six messages: new and read ones, senders that differ
// by case or by a letter, titles with É and Ü and one not UTF-8, a word
// only in texts, and a record without a text right after one that has it.
class ListFilterTest : public ::testing::Test {
 protected:
  fs::path root, mail;
  std::vector<std::string> plain;  // the lines plain list prints, message N at N - 1

  void SetUp() override {
    char tmpl[] = "/tmp/vesk-listfilter-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    mail = root / "mail";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);  // the trash and sent file of the test's own
    fs::create_directory(mail);
    const struct {
      const char *sender, *title, *text;
      SHORT state;
    } records[] = {
        {"alice", "Lunch on Friday", "Shall we meet at noon?", STATE_READ},
        {"bob", "Caf\xc3\xa9 at the \xc3\x89" "COLE", "Bring the \xc3\x9c" "bersicht.", STATE_NEW},
        {"bobby", "Re: lunch", "the budget figures", STATE_NEW},
        {"BOB", "Bad \xff\xfe bytes", "noon it is", STATE_READ},
        {"\xc3\xa9mile", "Notes", "ok", STATE_READ},
    };
    Bytes box;
    LONG stamp = 668700202;
    for (auto &r : records) {
      Bytes rec = Record(r.sender, "bob", r.title, r.text, r.state, stamp += 60);
      box.insert(box.end(), rec.begin(), rec.end());
    }
    Bytes bare = RecordWithoutText("carol", "\xc3\x9c" "BER lunch", STATE_NEW);
    box.insert(box.end(), bare.begin(), bare.end());
    std::ofstream(mail / "bob.vp", std::ios::binary).write((const char *)box.data(), (std::streamsize)box.size());

    CliRun r = Run({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    plain = Lines(r.out);
    ASSERT_EQ(plain.size(), 7u) << r.out;
    ASSERT_EQ(plain.back(), END_OF_MAIL_LINE);
    plain.pop_back();
  }

  void TearDown() override { fs::remove_all(root); }

  // Runs the client as bob on this test's mail directory.
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--user", "bob", "--dir", mail.string()});
    return RunCli(root.string(), (root / "win.ini").string(), args, "");
  }

  // What a list prints that shows the messages numbered so, in that order.
  std::string Listing(const std::vector<int> &numbers) const {
    std::string out;
    for (int n : numbers) out += plain[(size_t)n - 1] + "\n";
    return out + END_OF_MAIL_LINE + "\n";
  }
};

struct FilterCase {
  std::vector<std::string> args;  // after "list"
  std::vector<int> shown;         // the messages printed, in order
  int status;
};

TEST_F(ListFilterTest, EachCommandLinePrintsItsMessagesWithItsStatus) {
  const std::string longWord(10000, 'x');
  const FilterCase cases[] = {
      {{}, {1, 2, 3, 4, 5, 6}, 0},
      {{"--new"}, {2, 3, 6}, 0},
      {{"--from", "Bob"}, {2, 4}, 0},            // the whole sender, case aside
      {{"--from", "bobby"}, {3}, 0},
      {{"--from", "bo"}, {}, 1},                 // a part of a name is not the name
      {{"--from", "\xc3\x89MILE"}, {5}, 0},      // É is é
      {{"--from", "bob by"}, {}, 1},
      {{"--from=alice"}, {1}, 0},
      {{"--grep", "lunch"}, {1, 3, 6}, 0},
      {{"--grep", "LUNCH friday"}, {1}, 0},      // every word, each anywhere
      {{"--grep", "\xc3\xa9" "cole CAF\xc3\x89"}, {2}, 0},
      {{"--grep", "\xc3\xbc" "ber"}, {6}, 0},
      {{"--grep", "\xc3\xbc" "ber", "--text"}, {2, 6}, 0},
      {{"--grep", "noon"}, {}, 1},               // a text word, texts not searched
      {{"--grep", "noon", "--text"}, {1, 4}, 0},
      {{"--grep", "ok", "--text"}, {5}, 0},      // not 6, which has no text of its own
      {{"--grep", "bob budget", "--text"}, {3}, 0},
      {{"--grep", "\xff\xfe"}, {4}, 0},          // bytes that are not UTF-8 find themselves
      {{"--grep", "\x01\x02\t"}, {1, 2, 3, 4, 5, 6}, 0},  // no words: every message
      {{"--grep="}, {1, 2, 3, 4, 5, 6}, 0},
      {{"--grep", ".*"}, {}, 1},                 // plain text, no pattern
      {{"--grep", longWord}, {}, 1},
      {{"--grep", longWord, "--text"}, {}, 1},
      {{"--newest-first"}, {6, 5, 4, 3, 2, 1}, 0},
      {{"--newest-first", "--new"}, {6, 3, 2}, 0},
      {{"--new", "--newest-first", "--grep", "lunch"}, {6, 3}, 0},
      {{"--new", "--from", "bob", "--grep", "\xc3\x9c" "bersicht", "--text"}, {2}, 0},
      {{"--new", "--from", "bob", "--grep", "noon", "--text"}, {}, 1},
      {{"--from", "carol", "--grep", "lunch", "--text"}, {6}, 0},
  };
  for (const FilterCase &c : cases) {
    std::string joined;
    for (const std::string &a : c.args) joined += (a.size() > 40 ? a.substr(0, 40) + "..." : a) + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> args{"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, Listing(c.shown));
    EXPECT_EQ(r.err, "");
  }
}

struct RefusedCase {
  std::vector<std::string> args;
  int status;
  const char *message;  // on stderr
};

// A usage error is 2 whatever the options; a mailbox that cannot be listed
// is 2 with a filter and stays 1 without one (--newest-first is no filter).
TEST_F(ListFilterTest, UsageErrorsAndMailboxesThatCannotBeListed) {
  const RefusedCase usage[] = {
      {{"list", "--text"}, 2, "--text looks in the texts for the words of --grep"},
      {{"list", "--grep"}, 2, "missing value after --grep"},
      {{"list", "--new", "--from"}, 2, "missing value after --from"},
      {{"list", "--newest"}, 2, "unknown option --newest"},
      {{"read", "1", "--new"}, 2, "--new belongs to list only"},
      {{"delete", "1", "--grep", "x"}, 2, "--grep belongs to list only"},
  };
  for (const RefusedCase &c : usage) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    CliRun r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const RefusedCase unlisted[] = {
      {{"list"}, 1, ""},
      {{"list", "--newest-first"}, 1, ""},
      {{"list", "--new"}, 2, ""},
      {{"list", "--from", "bob", "--grep", "lunch", "--text", "--newest-first"}, 2, ""},
  };
  const struct {
    const char *what, *said;
    void (*make)(const fs::path &mail);
  } mailboxes[] = {
      {"locked by another station", "locked by zed",
       [](const fs::path &mail) { std::ofstream(mail / "bob.lck", std::ios::binary) << std::string("zed\0", 4); }},
      {"a directory, which cannot be opened as one", "cannot open bob.vp",
       [](const fs::path &mail) {
         fs::remove(mail / "bob.lck");
         fs::remove(mail / "bob.vp");
         fs::create_directory(mail / "bob.vp");
       }},
  };
  for (const auto &box : mailboxes) {
    box.make(mail);
    for (const RefusedCase &c : unlisted) {
      std::vector<std::string> args{"--wait", "0"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      SCOPED_TRACE(std::string(box.what) + ": " + args[2] + " " + (args.size() > 3 ? args[3] : ""));
      CliRun r = Run(args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_NE(r.err.find(box.said), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "") << "no end line for a list not made";
    }
  }
}

// The numbers a filtered list prints are the mailbox's own: read and
// delete with the title as the line shows it act on the message shown.
TEST_F(ListFilterTest, ANumberPrintedNamesTheMessageShown) {
  CliRun r = Run({"list", "--grep", "\xc3\x89" "cole", "--newest-first"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  std::string number = std::to_string(std::stol(lines[0].substr(1)));
  EXPECT_EQ(number, "2");
  r = Run({"read", number});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[2], "Title: Caf\xc3\xa9 at the \xc3\x89" "COLE");
  EXPECT_EQ(r.out.substr(r.out.find("\n\n") + 2), "Bring the \xc3\x9c" "bersicht.");

  r = Run({"list", "--new", "--from", "carol"});
  ASSERT_EQ(r.status, 0) << r.err;
  number = std::to_string(std::stol(Lines(r.out)[0].substr(1)));
  ASSERT_EQ(Run({"delete", number, "--title", "\xc3\x9c" "BER lunch"}).status, 0);
  r = Run({"list", "--grep", "lunch"});
  EXPECT_EQ(r.out, Listing({1, 3})) << "the message shown was deleted, the others kept";
}

}  // namespace
