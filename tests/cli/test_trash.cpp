// The client's delete to the trash, trash and sent, run as a process on a
// mailbox the store test fixture delivers: what each command line prints
// and leaves, its exit status, and --no-trash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "mailfile.h"
#include "store/vputil.h"
#include "tests/cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<std::string> Titles;

// bob's mail directory is the fixture's; his trash and sent file are in a
// data home of the test's own.
class TrashCliTest : public StoreTest {
 protected:
  std::string profile, run;

  void SetUp() override {
    StoreTest::SetUp();
    setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
    run = Path("run");
    fs::create_directory(run);
    profile = run + "/win.ini";
    std::ofstream(profile) << "[Vesk Mail]\nVeskMail User=bob\nVeskMail Dir=" << dir << "\n";
  }
  CliRun Cli(const std::vector<std::string> &args, const std::string &input = "") {
    return RunCli(run, profile, args, input);
  }
  Titles Listed(const std::vector<std::string> &args) { return ListedTitlesOf(Cli(args).out); }
  std::string Folder() {
    char szFolder[OFS_MAXPATHNAME];
    EXPECT_EQ(VPPrivateFolder(szFolder), 1) << VPErrorText;
    return szFolder;
  }
};

// Each step's status, and what the mailbox and the trash list after it.
TEST_F(TrashCliTest, DeleteKeepsACopyThatTheTrashListsReadsRestoresAndEmpties) {
  for (const char *title : {"one", "two", "three"}) Deliver("bob", title, std::string("text of ") + title);
  const struct {
    std::vector<std::string> args;
    int status;
    Titles box, trash;
  } steps[] = {
      {{"delete", "2", "--title", "two"}, 0, {"one", "three"}, {"two"}},
      {{"delete", "1", "--title", "two"}, 1, {"one", "three"}, {"two"}},  // not the message meant
      {{"delete", "1"}, 0, {"three"}, {"two", "one"}},
      {{"trash", "restore", "2", "--title", "two"}, 1, {"three"}, {"two", "one"}},
      {{"trash", "restore", "1", "--title", "two"}, 0, {"three", "two"}, {"one"}},
      {{"trash", "restore", "2"}, 1, {"three", "two"}, {"one"}},  // no message 2 in the trash
      {{"delete", "1", "--no-trash"}, 0, {"two"}, {"one"}},
      {{"trash", "empty"}, 0, {"two"}, {}},
      {{"trash", "empty"}, 0, {"two"}, {}},
  };
  for (const auto &s : steps) {
    std::string joined;
    for (const std::string &a : s.args) joined += a + " ";
    SCOPED_TRACE(joined);
    CliRun r = Cli(s.args);
    EXPECT_EQ(r.status, s.status) << r.err;
    EXPECT_EQ(Listed({"list"}), s.box);
    EXPECT_EQ(Listed({"trash"}), s.trash);
  }
  ASSERT_EQ(Cli({"delete", "1"}).status, 0);
  CliRun r = Cli({"trash", "read", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("From: alice\nTime Posted: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nDeleted: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Title: two\n\ntext of two"), std::string::npos) << r.out;
  EXPECT_EQ(Cli({"trash"}).out.rfind("R  1.  alice", 0), 0u) << "read there, marked read there";
}

// A trash that cannot take the copy refuses the delete, saying why and how
// to delete without one.
TEST_F(TrashCliTest, DeleteIsRefusedWhenTheTrashCannotTakeTheCopy) {
  Deliver("bob", "kept", "text");
  Bytes box = ReadBytes("bob.vp");
  std::string trash = Folder() + "/trash.vp";
  ASSERT_EQ(mkfifo(trash.c_str(), 0600), 0);
  CliRun r = Cli({"delete", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("trash.vp is not a regular file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("give --no-trash to delete it without a copy"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("bob.vp"), box);
  EXPECT_EQ(Cli({"trash"}).status, 1);
  EXPECT_EQ(Cli({"delete", "1", "--no-trash"}).status, 0);
  EXPECT_TRUE(ReadMailboxFile(Path("bob.vp")).empty());
  EXPECT_TRUE(fs::is_fifo(trash));
}

// send, reply and forward keep a copy per recipient; sent lists them with
// the recipient in the sender's column. A sent file that cannot take one is
// a warning, the delivery stands.
TEST_F(TrashCliTest, SendReplyAndForwardKeepACopyPerRecipient) {
  Deliver("bob", "question", "well?");
  ASSERT_EQ(Cli({"send", "alice", "carol", "--title", "lunch"}, "at noon\n").status, 0);
  ASSERT_EQ(Cli({"reply", "1"}, "yes\n").status, 0);
  ASSERT_EQ(Cli({"forward", "1", "dave"}).status, 0);
  CliRun r = Cli({"sent"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListedTitlesOf(r.out), (Titles{"lunch", "lunch", "Re: question", "question"}));
  EXPECT_NE(r.out.find("R  2.  carol"), std::string::npos) << r.out;
  r = Cli({"sent", "read", "2"});
  EXPECT_EQ(r.out.rfind("From: bob\nTo: carol\nTime Posted: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Title: lunch\n\nat noon\n"), std::string::npos) << r.out;

  fs::remove(Folder() + "/sent.vp");
  fs::create_directory(Folder() + "/sent.vp");
  r = Cli({"send", "alice", "--title", "again"}, "x\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("warning: no copy was kept in the sent file"), std::string::npos) << r.err;
  EXPECT_EQ(ListedTitlesOf(Cli({"list", "--user", "alice"}).out), (Titles{"lunch", "Re: question", "again"}));
}

TEST_F(TrashCliTest, CommandLinesThatDoNotFitAreRefused) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char *said;
  } lines[] = {
      {{"trash", "bogus"}, 2, "unknown word \"bogus\" after trash"},
      {{"trash", "read"}, 2, "missing or extra arguments after trash read"},
      {{"trash", "empty", "now"}, 2, "missing or extra arguments after trash empty"},
      {{"trash", "empty", "--title", "x"}, 2, "--title does not belong to trash empty"},
      {{"trash", "--title", "x"}, 2, "--title does not belong to trash"},
      {{"trash", "read", "abc"}, 2, "bad message number"},
      {{"sent", "read", "1", "--title", "x"}, 2, "--title belongs to"},
      {{"list", "--no-trash"}, 2, "--no-trash belongs to delete only"},
      {{"trash", "read", "5"}, 1, "message 5 does not exist"},
      {{"trash", "restore", "1"}, 1, "message 1 does not exist"},
  };
  for (const auto &l : lines) {
    CliRun r = Cli(l.args);
    EXPECT_EQ(r.status, l.status) << l.args[0] << " " << l.args[1];
    EXPECT_NE(r.err.find(l.said), std::string::npos) << r.err;
  }
}

}  // namespace
