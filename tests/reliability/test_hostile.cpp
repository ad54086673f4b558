// Damaged and hostile input, as a user meets it: each case sets up a mail
// directory or a profile, runs veskmail-cli, and checks the exit status, that
// the message on standard error says what is wrong, and that nothing that
// could be read before is lost. (A full or read-only mail directory needs a
// mount: test_disk.cpp. A Save As path in a missing directory: cli_tests.)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "client_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class HostileTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, Path("mail").c_str());
  }
  std::string Box() const { return Slurp(Path("mail/bob.vp")); }
  void PutBox(const Bytes &b) const { WriteBytes("mail/bob.vp", b); }
  // The titles bob's list shows, from the client's own list lines.
  std::vector<std::string> ListedTitles() {
    return ListedTitlesOf(Cli({"--user", "bob", "list"}).out);
  }
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes Field(int tag, LONG len, const Bytes &data) {
  Bytes b;
  PutField(b, tag, len, data);
  return b;
}

// One damaged mailbox: what the list shows, what one more command says, and
// which bytes may change.
struct BoxCase {
  const char *name;
  Bytes box;                           // bob.vp as found
  std::vector<std::string> listed;     // the titles the list shows
  const char *listWarning;             // on stderr from the list ("" for none)
  std::vector<std::string> command;    // then run as bob
  int status;                          // its exit status
  const char *message;                 // on its stderr
  bool boxUnchanged;                   // bob.vp byte for byte as found afterwards
};

}  // namespace

TEST_F(HostileTest, DamagedMailboxesGiveAClearMessageAndLoseNothing) {
  Bytes one = Record("alice", "bob", "one", "first"), two = Record("carol", "bob", "two", "second");
  Bytes overlong = Join({Field(TAG_SENDER, 50, Bytes(50, 'q')), Field(TAG_STATE, 2, {STATE_NEW, 0}),
                         Field(TAG_TITLE, 1000, Bytes(1000, 't')), Field(TAG_TEXT, 20000, Bytes(20000, 'z')),
                         Field(TAG_END, 0, {})});
  Bytes odd = one;
  Bytes extra = Join({Field(20, 3, {1, 2, 3}), Field(300, 5, {1, 2, 3, 4, 5}), Field(-5, 1, {9})});
  odd.insert(odd.begin() + 8, extra.begin(), extra.end());
  const BoxCase cases[] = {
      {"cut in the middle of a record", Join({one, two, Bytes(two.begin(), two.begin() + 120)}), {"one", "two"}, "",
       {"read", "2"}, 0, "", false},
      {"lengths far over capacity", Join({overlong, two}), {"two"}, "mailbox bob.vp is damaged: bytes 0 to 21081",
       {"read", "1"}, 0, "", false},
      {"a length far past the end of the file", Join({one, Field(99, 0x7FFFFFF0, {1, 2, 3})}), {"one"},
       "mailbox bob.vp is damaged: bytes 208 to 216 were skipped; 'veskmail-cli repair' moves them to bob.damaged",
       {"read", "2"}, 1, "message 2 does not exist", true},
      {"a negative length", Join({one, Field(TAG_TITLE, -7, {}), two}), {"one", "two"},
       "mailbox bob.vp is damaged: bytes 208 to 213 were skipped", {"read", "2"}, 0, "", false},
      {"unknown tags", odd, {"one"}, "", {"read", "1"}, 0, "", false},
  };
  for (const BoxCase &c : cases) {
    SCOPED_TRACE(c.name);
    PutBox(c.box);
    CliRun list = Cli({"--user", "bob", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(ListedTitles(), c.listed);
    if (*c.listWarning) {
      EXPECT_NE(list.err.find(c.listWarning), std::string::npos) << list.err;
    } else {
      EXPECT_EQ(list.err, "");
    }
    std::vector<std::string> args = {"--user", "bob"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.boxUnchanged) {
      EXPECT_EQ(Box(), std::string(c.box.begin(), c.box.end()));
    }
    EXPECT_EQ(ListedTitles(), c.listed) << "every message listed before is listed after";
  }
}

// A delivery to a mailbox that ends in a cut record is cut back to the last
// whole record; one that ends in damage (a length no writer makes) keeps
// it and appends behind it. Either way the new message reads back after the
// messages that were readable.
TEST_F(HostileTest, DeliveryBehindABrokenEndReadsBack) {
  Bytes one = Record("alice", "bob", "one", "first");
  for (const Bytes &tail : {Bytes(one.begin(), one.begin() + 77), Field(99, 0x7FFFFFF0, {1, 2, 3})}) {
    PutBox(Join({one, tail}));
    CliRun r = Cli({"send", "bob", "--title", "new"}, "hello\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"one", "new"}));
    EXPECT_EQ(Box().substr(0, one.size()), std::string(one.begin(), one.end()));
  }
}

// A file that does not begin with a message (someone else's file at the
// mailbox's name) is no mailbox: a delivery neither cuts nor appends to it.
TEST_F(HostileTest, DeliveryNeverCutsAFileThatIsNoMailbox) {
  Bytes notes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n'};
  PutBox(notes);
  CliRun r = Cli({"send", "bob"}, "x");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bob did not receive the message: bob.vp is not a mailbox"), std::string::npos) << r.err;
  EXPECT_EQ(Box(), std::string(notes.begin(), notes.end()));

  // What a delete of the messages before a damaged stretch leaves is still a
  // mailbox: the damage stays where it is and the delivery goes behind.
  Bytes damage = Field(TAG_TITLE, -7, {}), two = Record("carol", "bob", "two", "second");
  PutBox(Join({damage, two}));
  r = Cli({"send", "bob", "--title", "new"}, "x");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"two", "new"}));
}

// Damage in the middle: every whole record before and after it is listed
// and kept; repair moves exactly the damaged bytes to bob.damaged (appended,
// never overwritten) and the list is clean afterwards.
TEST_F(HostileTest, RepairMovesOnlyTheDamagedBytes) {
  Bytes one = Record("alice", "bob", "one", "first"), two = Record("carol", "bob", "two", "second");
  Bytes three = Record("dave", "bob", "three", "third");
  Bytes damage = Join({Field(TAG_TEXT, 30000, {}), Bytes(40, 'g')});
  std::string earlier = "earlier damage\n";
  std::ofstream(Path("mail/bob.damaged"), std::ios::binary) << earlier;
  PutBox(Join({one, damage, two, Bytes(one.begin(), one.begin() + 50), three}));
  EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"one", "two", "three"}));
  CliRun r = Cli({"--user", "bob", "repair"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("moved 2 damaged stretches (" + std::to_string(damage.size() + 50) + " bytes)"),
            std::string::npos) << r.out;
  EXPECT_EQ(Box(), Slurp(Path("mail/bob.vp")));
  Bytes whole = Join({one, two, three});
  EXPECT_EQ(Box(), std::string(whole.begin(), whole.end()));
  Bytes moved = Join({damage, Bytes(one.begin(), one.begin() + 50)});
  EXPECT_EQ(Slurp(Path("mail/bob.damaged")), earlier + std::string(moved.begin(), moved.end()));
  CliRun list = Cli({"--user", "bob", "list"});
  EXPECT_EQ(list.err, "") << "nothing damaged is left";
  r = Cli({"--user", "bob", "repair"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("no damage; nothing was changed"), std::string::npos) << r.out;
}

TEST_F(HostileTest, LockFileThatIsADirectoryStopsAtOnceAndStays) {
  ASSERT_EQ(mkdir(Path("mail/bob.lck").c_str(), 0755), 0);
  for (bool force : {false, true}) {
    CliRun r = force ? Cli({"--force", "send", "bob"}, "x") : Cli({"send", "bob"}, "x");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bob did not receive the message: mailbox bob.vp cannot be locked: bob.lck is not a lock "
                         "file: it is a directory"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(Exists("mail/bob.vp"));
  EXPECT_TRUE(fs::is_directory(Path("mail/bob.lck")));
}

TEST_F(HostileTest, MissingMailDirectoryIsNamed) {
  std::string missing = Path("gone");
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--dir", missing, "send", "bob"}, {"--dir", missing, "--user", "bob", "list"},
        {"--dir", missing, "--user", "bob", "read", "1"}, {"--dir", missing, "--user", "bob", "delete", "1"}}) {
    CliRun r = Cli(args, "x");
    EXPECT_EQ(r.status, 1) << args[2];
    EXPECT_NE(r.err.find("cannot create lock file " + missing + "/bob.lck: " + strerror(ENOENT)), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(fs::exists(missing)) << "nothing creates the directory";
}

// A profile that cannot be read (a directory in its place) or holds junk:
// the client names the profile and changes nothing; --user and --dir still
// work; a setup keeps what else the file held.
TEST_F(HostileTest, UnreadableOrGarbledProfile) {
  Deliver("bob", "one", "first");
  std::string junk = std::string("\x01\x02[Vesk\0Mail]\n=\n[[[\n", 18) + std::string(5000, 'j') + "\n\xff\xfe\n";
  for (bool isDir : {true, false}) {
    SCOPED_TRACE(isDir ? "a directory" : "junk");
    profile = Path(isDir ? "profile-dir" : "junk.ini");
    if (isDir) fs::create_directory(profile);
    else std::ofstream(profile, std::ios::binary) << junk;
    CliRun r = Cli({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(profile), std::string::npos) << "names the profile: " << r.err;
    if (isDir) {
      EXPECT_NE(r.err.find("cannot read the profile"), std::string::npos) << r.err;
    }
    r = Cli({"--user", "bob", "--dir", Path("mail"), "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("one"), std::string::npos);
  }
  CliRun r = Cli({"setup", "alice", Path("mail")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Slurp(profile).find(std::string(5000, 'j')), std::string::npos) << "the rest of the file is kept";
  EXPECT_EQ(Cli({"list"}).status, 0);
}
