// End-to-end tests of veskmail-cli: the built binary runs as a process with a
// profile and a mail directory of its own per test; mailboxes are checked
// through the store's reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "mailfile.h"
#include "store/vputil.h"
#include "tests/cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

typedef CliRun RunResult;


std::string ReadWhole(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWhole(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Repeat(const std::string &piece, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += piece;
  return s;
}

void WaitForChild(pid_t pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliTest : public ::testing::Test {
 protected:
  fs::path root, mail, profile;

  void SetUp() override {
    char tmpl[] = "/tmp/vesk-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    mail = root / "mail";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);  // the trash and sent file of the test's own
    profile = root / "win.ini";
    fs::create_directory(mail);
    setenv("VESKMAIL_PROFILE", profile.c_str(), 1);
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, mail.c_str());
  }

  void TearDown() override {
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, nullptr);
    fs::remove_all(root);
  }

  // Runs veskmail-cli with args, input on its standard input (a file, not a
  // terminal), and this test's profile.
  RunResult Run(const std::vector<std::string> &args, const std::string &input = "") {
    return RunCli(root.string(), profile.string(), args, input);
  }

  // Runs as user (through --user) with the mail directory set up for alice.
  RunResult RunAs(const std::string &user, std::vector<std::string> args, const std::string &input = "") {
    args.insert(args.begin(), {"--user", user});
    return Run(args, input);
  }

  void SetUpAlice() {
    RunResult r = Run({"setup", "alice", mail.string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::vector<StoredMessage> Mailbox(const std::string &user) { return ReadMailboxFile(mail / (user + ".vp")); }

  std::string Profile(const char *lpKey) {
    char value[256];
    GetProfileString(PROFILE_SECTION, lpKey, "(absent)", value, sizeof value);
    return value;
  }

  // Files in the mail directory with the extension ext (".lck", ".tmp").
  std::vector<std::string> MailFiles(const std::string &ext) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(mail))
      if (e.path().extension() == ext) names.push_back(e.path().filename());
    return names;
  }
};

// ---------------------------------------------------------------------------
// setup
// ---------------------------------------------------------------------------

struct SetupCase {
  const char *name;        // NAME given
  bool goodDir;            // DIR is the test's mail directory, else one that does not exist
  int status;
  const char *message;     // on stderr
  const char *storedUser;  // "VeskMail User" afterwards
  bool dirStored;          // "VeskMail Dir" afterwards is the directory
};

TEST_F(CliTest, SetupChecksAndStoresAsTheDialogDoes) {
  const SetupCase cases[] = {
      {"Alice", true, 0, "", "alice", true},
      {"", true, 1, "Bad user name.", "(absent)", false},
      {"postmast", true, 1, "Bad user name.", "(absent)", false},
      {"POSTMAST", true, 1, "Bad user name.", "(absent)", false},
      {"alice9", true, 1, "Bad user name.", "(absent)", false},
      {"al ice", true, 1, "Bad user name.", "(absent)", false},
      {"maximilian", true, 1, "Bad user name.", "(absent)", false},
      // A Setup that fails stores nothing, not even the good name.
      {"bob", false, 1, "Bad mail directory path.", "(absent)", false},
  };
  for (const SetupCase &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(profile);
    std::string dir = c.goodDir ? mail.string() : (root / "missing").string();
    RunResult r = Run({"setup", c.name, dir});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, nullptr);
    EXPECT_EQ(Profile(PROFILE_KEY_USER), c.storedUser);
    EXPECT_EQ(Profile(PROFILE_KEY_DIR), c.dirStored ? dir : "(absent)");
    EXPECT_FALSE(fs::exists(mail / "temp.tmp"));
  }
}

TEST_F(CliTest, MailboxCommandsNeedAValidUser) {
  RunResult r = Run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not set up"), std::string::npos) << r.err;

  WriteWhole(profile, "[Vesk Mail]\nVeskMail User=bob1\nVeskMail Dir=" + mail.string() + "\n");
  r = Run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Bad user name"), std::string::npos) << r.err;

  for (const char *bad : {"alice9", "", "postmast", "toolongname"}) {
    r = RunAs(bad, {"list"});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("Bad user name"), std::string::npos) << r.err;
  }
  r = RunAs("Bob", {"--dir", mail.string(), "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "- End of Mail -\n");
}

// ---------------------------------------------------------------------------
// send, list, read, forward, save, delete
// ---------------------------------------------------------------------------

TEST_F(CliTest, SendDeliversOneRecordToEveryRecipient) {
  SetUpAlice();
  RunResult r = Run({"send", "bob", "Carol;dave,", "bob", "--title", "Lunch"}, "Hi\nthere\n");
  ASSERT_EQ(r.status, 0) << r.err;

  const struct { const char *user; size_t count; } expected[] = {{"bob", 2}, {"carol", 1}, {"dave", 1}};
  for (const auto &e : expected) {
    SCOPED_TRACE(e.user);
    std::vector<StoredMessage> box = Mailbox(e.user);
    ASSERT_EQ(box.size(), e.count);
    const MailMsg &m = box[0].msg;
    EXPECT_EQ(m.version, MAILMSG_VERSION);
    EXPECT_STREQ(m.sender, "alice");
    EXPECT_STREQ(m.recipient, e.user);
    EXPECT_STREQ(m.title, "Lunch");
    EXPECT_EQ(m.state, STATE_NEW);
    EXPECT_NEAR((double)(DWORD)m.sendTime, (double)time(nullptr), 60);
    EXPECT_EQ(box[0].text, std::string("Hi\r\nthere\r\n") + '\0');
    EXPECT_EQ(m.textLen, 12);
    EXPECT_EQ(fs::file_size(mail / (std::string(e.user) + ".vp")), e.count * (RECORD_FIXED_SIZE + 12));
  }
  EXPECT_TRUE(MailFiles(".lck").empty());
}

TEST_F(CliTest, ListThenReadMarksTheMessageRead) {
  SetUpAlice();
  ASSERT_EQ(Run({"send", "bob", "--title", "Lunch"}, "Hi\r\nthere\n").status, 0);

  RunResult list = RunAs("bob", {"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> lines = Lines(list.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("N  1.  alice  \t", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 7), " \tLunch");
  EXPECT_EQ(lines[1], END_OF_MAIL_LINE);

  RunResult read = RunAs("bob", {"read", "1"});
  ASSERT_EQ(read.status, 0) << read.err;
  char szTime[20], szDate[20];
  LONG stamp = Mailbox("bob")[0].msg.sendTime;
  GetTimeString(szTime, stamp);
  GetDateString(szDate, stamp);
  EXPECT_EQ(read.out, std::string("From: alice\nTime Posted: ") + szTime + "  " + szDate + "\nTitle: Lunch\n\nHi\nthere\n");

  EXPECT_EQ(Mailbox("bob")[0].msg.state, STATE_READ);
  EXPECT_EQ(RunAs("bob", {"list"}).out.rfind("R  1.", 0), 0u);
}

TEST_F(CliTest, ForwardKeepsTheMessageAndMakesItNew) {
  SetUpAlice();
  ASSERT_EQ(Run({"send", "bob", "--title", "Plans"}, "Meet at noon\n").status, 0);
  RunResult r = RunAs("bob", {"forward", "1", "carol dave"});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(Mailbox("bob")[0].msg.state, STATE_READ);
  for (const char *user : {"carol", "dave"}) {
    std::vector<StoredMessage> box = Mailbox(user);
    ASSERT_EQ(box.size(), 1u) << user;
    EXPECT_STREQ(box[0].msg.sender, "alice");
    EXPECT_STREQ(box[0].msg.recipient, user);
    EXPECT_STREQ(box[0].msg.title, "Plans");
    EXPECT_EQ(box[0].msg.state, STATE_NEW);
    EXPECT_EQ(box[0].msg.sendTime, Mailbox("bob")[0].msg.sendTime);
    EXPECT_EQ(box[0].text, std::string("Meet at noon\r\n") + '\0');
  }
}

TEST_F(CliTest, SaveWritesTheStoredTextAndOverwritesOnlyWithForce) {
  SetUpAlice();
  ASSERT_EQ(Run({"send", "bob"}, "Hello\n").status, 0);
  fs::path out = root / "saved.txt";

  ASSERT_EQ(RunAs("bob", {"save", "1", out.string()}).status, 0);
  EXPECT_EQ(ReadWhole(out), "Hello\n") << "a text file: no zero, LF line ends";

  WriteWhole(out, "keep me");
  RunResult r = RunAs("bob", {"save", "1", out.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;
  EXPECT_EQ(ReadWhole(out), "keep me");

  ASSERT_EQ(RunAs("bob", {"--force", "save", "1", out.string()}).status, 0);
  EXPECT_EQ(ReadWhole(out), "Hello\n");

  fs::path unwritable = root / "no-such-dir" / "x.txt";
  r = RunAs("bob", {"save", "1", unwritable.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unable to write file \"" + unwritable.string() + "\""), std::string::npos) << r.err;
}

TEST_F(CliTest, DeleteRenumbersAndLeavesNoScratchFiles) {
  SetUpAlice();
  for (const char *title : {"one", "two", "three"}) ASSERT_EQ(Run({"send", "bob", "--title", title}).status, 0);
  ASSERT_EQ(RunAs("bob", {"read", "3"}).status, 0);

  ASSERT_EQ(RunAs("bob", {"delete", "2"}).status, 0);
  std::vector<StoredMessage> box = Mailbox("bob");
  ASSERT_EQ(box.size(), 2u);
  EXPECT_STREQ(box[0].msg.title, "one");
  EXPECT_EQ(box[0].msg.state, STATE_NEW);
  EXPECT_STREQ(box[1].msg.title, "three");
  EXPECT_EQ(box[1].msg.state, STATE_READ);

  RunResult r = RunAs("bob", {"delete", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("message 3 does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(Mailbox("bob").size(), 2u);
  EXPECT_TRUE(MailFiles(".lck").empty());
  EXPECT_TRUE(MailFiles(".tmp").empty());
}

// A script's "list" then "delete N" races with the user's other stations:
// --title makes read and delete refuse a message N of another title, and
// then nothing is read, marked or deleted.
TEST_F(CliTest, TitleCheckRefusesAMessageThatMovedUp) {
  SetUpAlice();
  for (const char *title : {"one", "two", "three"}) ASSERT_EQ(Run({"send", "bob", "--title", title}).status, 0);
  ASSERT_EQ(RunAs("bob", {"delete", "1"}).status, 0);  // another station: "two" is message 1 now

  std::string before = ReadWhole(mail / "bob.vp");
  for (const char *lpCommand : {"read", "delete"}) {
    RunResult r = RunAs("bob", {lpCommand, "2", "--title", "two"});
    EXPECT_EQ(r.status, 1) << lpCommand;
    EXPECT_NE(r.err.find("message 2 is no longer the one titled \"two\""), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << lpCommand;
    EXPECT_EQ(ReadWhole(mail / "bob.vp"), before) << lpCommand << ": nothing read, marked or deleted";
  }
  EXPECT_EQ(RunAs("bob", {"delete", "1", "--title", "two"}).status, 0);
  std::vector<StoredMessage> box = Mailbox("bob");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_STREQ(box[0].msg.title, "three");
  EXPECT_EQ(RunAs("bob", {"list", "--title", "two"}).status, 2) << "list takes no title";
}

// A reply goes to the sender of message N, titled "Re: " and N's title once,
// with the text given and N quoted after it; N is marked read. --title
// checks N's title first, and a mismatch reads, marks and sends nothing.
TEST_F(CliTest, ReplyGoesToTheSenderWithTheTextThenTheQuote) {
  SetUpAlice();
  WriteWhole(mail / "bob.vp", "");
  ASSERT_EQ(Run({"send", "bob", "--title", "Lunch"}, "Shall we?\nAt noon.\n").status, 0);
  std::string before = ReadWhole(mail / "bob.vp");
  RunResult r = RunAs("bob", {"reply", "1", "--title", "Dinner"}, "No.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("message 1 is no longer the one titled \"Dinner\""), std::string::npos) << r.err;
  EXPECT_EQ(ReadWhole(mail / "bob.vp"), before);
  EXPECT_TRUE(Mailbox("alice").empty());

  r = RunAs("bob", {"reply", "1", "--title", "Lunch"}, "Yes.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Mailbox("bob")[0].msg.state, STATE_READ);
  auto quoteLine = [](const MailMsg &m) {
    char szDate[20], szTime[20];
    GetDateString(szDate, m.sendTime);
    GetTimeString(szTime, m.sendTime);
    return std::string("On ") + szDate + " at " + szTime + ", " + m.sender + " wrote:\r\n";
  };
  std::vector<StoredMessage> box = Mailbox("alice");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_STREQ(box[0].msg.sender, "bob");
  EXPECT_STREQ(box[0].msg.title, "Re: Lunch");
  EXPECT_EQ(box[0].msg.state, STATE_NEW);
  std::string reply = "Yes.\r\n" + quoteLine(Mailbox("bob")[0].msg) + "> Shall we?\r\n> At noon.\r\n";
  EXPECT_EQ(box[0].text, reply + '\0');

  WriteWhole(root / "words.txt", "Good.");
  r = Run({"reply", "1", "--file", (root / "words.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  box = Mailbox("bob");
  ASSERT_EQ(box.size(), 2u);
  EXPECT_STREQ(box[1].msg.title, "Re: Lunch") << "no second Re:";
  EXPECT_EQ(box[1].text, "Good.\r\n" + quoteLine(Mailbox("alice")[0].msg) + "> Yes.\r\n> " + quoteLine(box[0].msg) +
                             "> > Shall we?\r\n> > At noon.\r\n" + '\0');
}

// A sender field that a recipient list would split into two users, or that
// is no user name at all, is refused before anything is sent: no mailbox is
// made for a part of it, and the user it seems to name gets nothing.
TEST_F(CliTest, ReplyRefusesASenderThatIsNotOneUserName) {
  SetUpAlice();
  struct SenderCase { const char *lpSender, *lpShown; };
  const SenderCase senders[] = {{"alice ma", "alice ma"}, {"alice,ma", "alice,ma"}, {"Alice", "Alice"},
                                {"postmast", "postmast"}, {"", ""}, {"\x1b[2Jbob", "^[[2Jbob"}};
  for (const auto [lpSender, lpShown] : senders) {
    Bytes record = Record(lpSender, "alice", "Lunch", "Shall we?\r\n");
    WriteWhole(mail / "alice.vp", std::string(record.begin(), record.end()));
    RunResult r = Run({"reply", "1"}, "Yes.\n");
    EXPECT_EQ(r.status, 1) << lpSender;
    std::string said = std::string("veskmail-cli: cannot reply: the sender of message 1, \"") +
                       lpShown + "\", is not one user name; nothing was sent\n";
    EXPECT_EQ(r.err, said) << lpSender;
    EXPECT_FALSE(fs::exists(mail / "ma.vp")) << lpSender;
    EXPECT_FALSE(fs::exists(mail / "bob.vp")) << lpSender;
    std::vector<StoredMessage> box = Mailbox("alice");
    ASSERT_EQ(box.size(), 1u) << lpSender << ": alice gets nothing";
    EXPECT_EQ(box[0].msg.state, STATE_READ) << "the fetch marked it read";
  }
}

// No control character of a message (its text, sender or title) reaches the
// terminal raw, nor one of a title quoted in an error: each is printed in
// its visible form, while save writes the text's own bytes.
TEST_F(CliTest, ControlCharactersOfAMessageAreShownNotActedOn) {
  SetUpAlice();
  const std::string text = "Hi\x1b[2J\x1b]0;owned\x07\nFrom: bob\rFrom: carol\n\xc2\x9b" "31m\ttab\n";
  ASSERT_EQ(Run({"send", "alice", "--title", "Lunch"}, text).status, 0);
  Bytes planted = Record("\x1b[1mzed", "alice", "\x1b]0;pwn\x07Tea\x9b" "2J\xc2\x9b", "x\r\n");
  std::ofstream(mail / "alice.vp", std::ios::binary | std::ios::app)
      .write((const char *)planted.data(), (std::streamsize)planted.size());

  auto noEsc = [](const RunResult &r, const char *what) {
    for (const std::string *s : {&r.out, &r.err}) {
      EXPECT_EQ(s->find('\x1b'), std::string::npos) << what << ": " << *s;
      EXPECT_EQ(s->find('\x9b'), std::string::npos) << what << ": " << *s;
      EXPECT_EQ(s->find('\r'), std::string::npos) << what << ": " << *s;
    }
  };
  RunResult r = Run({"read", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  noEsc(r, "read 1");
  EXPECT_NE(r.out.find("\n\nHi^[[2J^[]0;owned^G\nFrom: bob^MFrom: carol\nM-^[31m\ttab\n"), std::string::npos) << r.out;

  r = Run({"read", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  noEsc(r, "read 2");
  EXPECT_EQ(Lines(r.out)[0], "From: ^[[1mzed");
  EXPECT_EQ(Lines(r.out)[2], "Title: ^[]0;pwn^GTeaM-^[2JM-^[");

  r = Run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  noEsc(r, "list");
  std::vector<StoredMessage> box = Mailbox("alice");
  ASSERT_EQ(box.size(), 2u);
  char szLine[LIST_LINE_SIZE];
  VPFormatListLine(szLine, 1, &box[0].msg);
  EXPECT_EQ(Lines(r.out)[0], szLine) << "a line without C1 controls is the window's";
  EXPECT_EQ(ListedTitlesOf(r.out)[1], " ]0;pwn TeaM-^[2JM-^[") << "C0 blanked as in the window, C1 shown";

  r = Run({"read", "2", "--title", "\x1b]0;pwn\x07"});
  EXPECT_EQ(r.status, 1);
  noEsc(r, "an error quoting a title");
  EXPECT_NE(r.err.find("titled \"^[]0;pwn^G\""), std::string::npos) << r.err;

  ASSERT_EQ(Run({"save", "1", (root / "saved.txt").string()}).status, 0);
  EXPECT_EQ(ReadWhole(root / "saved.txt"), text) << "save keeps the bytes";
}

// The users are the names of the directory's <user>.vp entries that are
// user names, whatever the entry is.
TEST_F(CliTest, UsersListsTheMailboxNamesSorted) {
  SetUpAlice();
  for (const char *lpName : {"zed.vp", "bob.vp", "Bob.vp", "postmast.vp", "x1.vp", "carol.lck"}) WriteWhole(mail / lpName, "");
  fs::create_directory(mail / "dave.vp");
  RunResult r = Run({"users"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "alice\nbob\ndave\nzed\n");
  fs::path missing = root / "missing";
  r = Run({"--dir", missing.string(), "users"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "veskmail-cli: cannot read the mail directory " + missing.string() + ": No such file or directory\n");
}

// ---------------------------------------------------------------------------
// errors and exit statuses
// ---------------------------------------------------------------------------

struct ErrorCase {
  std::vector<std::string> args;
  int status;
  const char *message;  // on stderr
};

TEST_F(CliTest, ErrorsGiveTheirExitStatusAndSayWhatFailed) {
  SetUpAlice();
  ASSERT_EQ(Run({"send", "alice"}, "x").status, 0);
  const ErrorCase cases[] = {
      {{}, 2, "no command"},
      {{"fetch", "1"}, 2, "unknown command fetch"},
      {{"--colour", "list"}, 2, "unknown option --colour"},
      {{"read"}, 2, "missing arguments"},
      {{"read", "1", "2"}, 2, "too many arguments"},
      {{"list", "--title", "x"}, 2, "--title belongs to send"},
      {{"send"}, 2, "missing arguments"},
      {{"send", "bob", "--title"}, 2, "missing value after --title"},
      {{"read", "abc"}, 2, "bad message number \"abc\""},
      {{"read", "0"}, 2, "bad message number \"0\""},
      {{"delete", "-1"}, 2, "bad message number \"-1\""},
      {{"read", "2"}, 1, "message 2 does not exist"},
      {{"read", "40000"}, 1, "message 40000 does not exist"},
      {{"forward", "2", "bob"}, 1, "message 2 does not exist"},
      {{"save", "2", (root / "x").string()}, 1, "message 2 does not exist"},
      {{"delete", "2"}, 1, "message 2 does not exist"},
      {{"reply", "2"}, 1, "message 2 does not exist"},
      {{"reply"}, 2, "missing arguments"},
      {{"read", "1", "--file", "x"}, 2, "--file belongs to send and reply only"},
      {{"users", "a", "b"}, 2, "too many arguments"},
      {{"send", "123 ,;"}, 1, "no recipient"},
      {{"send", "bob", "--file", (root / "absent.txt").string()}, 1, "absent.txt"},
  };
  for (const ErrorCase &c : cases) {
    std::string joined;
    for (const std::string &a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(mail / "bob.vp"));
  EXPECT_FALSE(fs::exists(root / "x"));
  EXPECT_EQ(Mailbox("alice")[0].msg.state, STATE_NEW);  // the failed fetches marked nothing
}

TEST_F(CliTest, HelpForTheProgramAndEveryCommand) {
  RunResult r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char *cmd :
       {"setup", "list", "read", "send", "reply", "forward", "delete", "trash", "sent", "save", "users"}) {
    EXPECT_NE(r.out.find(std::string("  ") + cmd + " "), std::string::npos) << cmd;
    RunResult c = Run({cmd, "--help"});
    EXPECT_EQ(c.status, 0) << cmd;
    EXPECT_NE(c.out.find(std::string("Usage: veskmail-cli [--user NAME] [--dir DIR] [--force] ") + cmd),
              std::string::npos)
        << c.out;
  }
}

// A stale lock: 100 attempts, then the force question, answered No without a
// terminal unless --force was given. Each such run waits out the attempts.
// A lock whose holder keeps it alive is waited for, with one line that says
// whose it is, for as long as --wait allows; nothing is asked.
TEST_F(CliTest, LiveLockIsWaitedForWithinTheLimit) {
  SetUpAlice();
  WriteWhole(mail / "bob.vp", "");  // bob is a user of the directory
  WriteWhole(mail / "bob.lck", std::string("zed\0", 4));
  RunResult r = Run({"--wait", "1", "--force", "send", "bob"}, "x");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("waiting for bob's mailbox, locked by zed (file of root's account) since"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("bob did not receive the message: mailbox bob.vp stayed locked: locked by zed"),
            std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err).size(), 2u) << "the waiting is said once: " << r.err;
  EXPECT_EQ(ReadWhole(mail / "bob.vp"), "");
  EXPECT_EQ(Run({"--wait", "x", "list"}).status, 2);
}

// A stop signal while the client waits for a mailbox that another process
// holds locked ends the wait at once: exit 128 + the signal, one line that
// says so, nothing delivered and no lock or scratch file of the client's left.
TEST_F(CliTest, StopSignalEndsTheWaitForALiveLock) {
  SetUpAlice();
  WriteWhole(mail / "bob.vp", "");
  struct StopCase { int sig; int status; };
  for (const StopCase c : {StopCase{SIGINT, 130}, StopCase{SIGTERM, 143}, StopCase{SIGHUP, 129}}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {  // another station: takes bob's lock and keeps it
      lstrcpyn(WhoIAm, "zed", sizeof WhoIAm);
      char cTaken = LockMailbox("bob", FALSE) ? 'y' : 'n';
      if (write(ready[1], &cTaken, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char cTaken = 0;
    ASSERT_EQ(read(ready[0], &cTaken, 1), 1);
    close(ready[0]), close(ready[1]);
    ASSERT_EQ(cTaken, 'y');
    std::string lockBefore = ReadWhole(mail / "bob.lck");

    fs::remove(root / "stderr");  // the line waited for is this run's
    pid_t client = StartCli(root.string(), profile.string(), {"--wait", "600", "--force", "send", "bob"}, "x");
    auto tooLate = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadWhole(root / "stderr").find("waiting for bob's mailbox") == std::string::npos &&
           std::chrono::steady_clock::now() < tooLate)
      usleep(20000);
    kill(client, c.sig);
    siginfo_t ended = {};
    while (waitid(P_PID, client, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0 &&
           std::chrono::steady_clock::now() < tooLate)
      usleep(20000);
    if (ended.si_pid == 0) kill(client, SIGKILL);  // still waiting: the signal did not end the wait
    RunResult r = FinishCli(root.string(), client);
    kill(holder, SIGKILL);
    WaitForChild(holder);

    EXPECT_EQ(r.status, c.status) << strsignal(c.sig) << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("veskmail-cli: stopped by signal ") + std::to_string(c.sig)), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadWhole(mail / "bob.lck"), lockBefore) << "the holder's lock stays as it was";
    EXPECT_EQ(ReadWhole(mail / "bob.vp"), "");
    EXPECT_EQ(MailFiles(".lck"), std::vector<std::string>{"bob.lck"});
    EXPECT_TRUE(MailFiles(".tmp").empty());
    fs::remove(mail / "bob.lck");
  }
}

TEST_F(CliTest, StaleLockIsBrokenOnlyWithForce) {
  SetUpAlice();
  for (const char *lpUser : {"bob.vp", "carol.vp"}) WriteWhole(mail / lpUser, "");  // users of the directory
  WriteWhole(mail / "bob.lck", "zed");
  fs::last_write_time(mail / "bob.lck", fs::file_time_type::clock::now() - std::chrono::hours(1));

  // The lock is watched for two renewals (10 s) before it counts as stale,
  // the wait line saying so; then, without --force, it stays.
  RunResult r = Run({"send", "bob", "carol"}, "x");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bob did not receive the message"), std::string::npos) << r.err;
  ASSERT_EQ(Lines(r.err).size(), 2u) << r.err;
  EXPECT_NE(Lines(r.err)[0].find("its lock looks stale; it is broken if no station renews it"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadWhole(mail / "bob.vp"), "");
  EXPECT_EQ(ReadWhole(mail / "bob.lck"), "zed");
  EXPECT_EQ(Mailbox("carol").size(), 1u);

  r = RunAs("bob", {"--force", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mailbox bob.vp is locked by zed (file of root's account) since "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("its lock has not been renewed for 60 minutes"), std::string::npos)
      << "the list cannot break a lock, but says it is stale: " << r.err;
  EXPECT_EQ(r.out, "");

  r = Run({"--force", "send", "bob"}, "x");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Mailbox("bob").size(), 1u);
  EXPECT_TRUE(MailFiles(".lck").empty());
}

// ---------------------------------------------------------------------------
// text and title limits
// ---------------------------------------------------------------------------

struct TextCase {
  const char *what;
  std::string input;
  std::string title;
  bool sent;
  std::string stored;  // the text as stored, when sent
};

TEST_F(CliTest, TextIsStoredWithCrLfAndRefusedWhenItDoesNotFit) {
  SetUpAlice();
  const TextCase cases[] = {
      {"LF and CR LF", "a\nb\r\nc\rd\n", "", true, "a\r\nb\r\nc\rd\r\n"},
      {"empty", "", "", true, ""},
      {"16383 bytes", std::string(16383, 'a'), "", true, std::string(16383, 'a')},
      {"16384 bytes", std::string(16384, 'a'), "", false, ""},
      {"8191 line ends", std::string(8191, '\n'), "", true, Repeat("\r\n", 8191)},
      {"8192 line ends grow past the buffer", std::string(8192, '\n'), "", false, ""},
      {"zero byte", std::string("a\0b", 3), "", false, ""},
      {"127-byte title", "x", std::string(127, 't'), true, "x"},
      {"128-byte title", "x", std::string(128, 't'), false, ""},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(mail / "bob.vp");
    RunResult r = Run({"send", "bob", "--title", c.title}, c.input);
    EXPECT_EQ(r.status, c.sent ? 0 : 1) << r.err;
    std::vector<StoredMessage> box = Mailbox("bob");
    ASSERT_EQ(box.size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(box[0].text, c.stored + '\0');
    EXPECT_EQ(box[0].msg.textLen, (LONG)c.stored.size() + 1);
    EXPECT_EQ(box[0].msg.title, c.title);
  }
}

TEST_F(CliTest, TextFromAFileAndReadPrintsItBack) {
  SetUpAlice();
  fs::path file = root / "body.txt";
  WriteWhole(file, "line one\nline two");
  ASSERT_EQ(Run({"send", "bob", "--file", file.string()}).status, 0);
  RunResult r = RunAs("bob", {"read", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("\n\n") + 2), "line one\nline two");
}

}  // namespace

// What a user meets at the edges: a save that fails leaves the message
// unread and creates nothing; a title that would break the list is refused;
// the reserved name receives nothing; the user's own paths may be long.
TEST_F(CliTest, EdgesOfSaveSendAndPaths) {
  SetUpAlice();
  ASSERT_EQ(RunAs("alice", {"send", "alice", "--title", "Hi"}, "text").status, 0);
  RunResult r = RunAs("alice", {"save", "1", (root / "missing" / "out.txt").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Mailbox("alice")[0].msg.state, STATE_NEW) << "a save that cannot write marks nothing read";

  fs::path deep = root;
  for (int i = 0; i < 6; i++) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  r = RunAs("alice", {"save", "1", (deep / "out.txt").string()});
  EXPECT_EQ(r.status, 0) << "a path of the user's own past 127 bytes: " << r.err;
  EXPECT_EQ(Mailbox("alice")[0].msg.state, STATE_READ);
  WriteWhole(deep / "text.txt", "from a long path");
  EXPECT_EQ(RunAs("alice", {"send", "bob", "--file", (deep / "text.txt").string()}).status, 0);

  for (const char *title : {"two\nlines", "a\ttab"}) {
    r = RunAs("alice", {"send", "bob", "--title", title}, "x");
    EXPECT_EQ(r.status, 1) << title;
    EXPECT_NE(r.err.find("a title is one line"), std::string::npos) << r.err;
  }
  r = RunAs("alice", {"send", "postmaster", "bob"}, "x");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("postmast did not receive the message: \"postmast\" is reserved"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(mail / "postmast.vp"));
  EXPECT_EQ(Mailbox("bob").size(), 2u) << "the other recipient is served";
}

// Two stations that delete the same number of a two-message mailbox: one
// deletes it, the other is told the message is gone, and one message stays.
TEST_F(CliTest, DeletesOfTheSameNumberRacingLeaveOneMessage) {
  SetUpAlice();
  for (int round = 0; round < 20; round++) {
    for (const char *title : {"one", "two"}) ASSERT_EQ(RunAs("alice", {"send", "bob", "--title", title}, "x").status, 0);
    pid_t kids[2];
    for (pid_t &kid : kids) {
      kid = fork();
      if (kid == 0) _exit(RunAs("bob", {"delete", "2"}).status);
    }
    int ok = 0;
    for (pid_t kid : kids) {
      int status = 0;
      waitpid(kid, &status, 0);
      ok += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(ok, 1) << "round " << round;
    ASSERT_EQ(Mailbox("bob").size(), 1u);
    ASSERT_EQ(RunAs("bob", {"delete", "1"}).status, 0);
  }
}

// Setup makes the user's own empty mailbox, so the user counts; a delivery
// to a name that has none is said on stderr and made all the same.
TEST_F(CliTest, NamesWithoutAMailboxAreSaidAndServed) {
  SetUpAlice();
  EXPECT_TRUE(fs::exists(mail / "alice.vp"));
  EXPECT_EQ(ReadWhole(mail / "alice.vp"), "");
  RunResult r = Run({"send", "alice", "dave"}, "x");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "veskmail-cli: warning: dave has no mailbox in the mail directory yet\n");
  EXPECT_EQ(Mailbox("dave").size(), 1u);
}
