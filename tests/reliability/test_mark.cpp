// The mark of a set-up mail directory: the mail directory is usually a
// network share's mount point, and when the share is not mounted the mount
// point is an empty local directory of the same name. The client, run as a
// station would run it, must then refuse to deliver, list or set up
// nothing there, and work again once the share is back. A tmpfs stands in
// for the share (the tests run as root); skipped where mounting is not
// permitted.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "tests/cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

const char kNotSetUp[] = "is not the one set up (is the share mounted?)";

class MarkTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    share = Path("share");
    fs::create_directory(share);
    profile = Path("alice.ini");
  }
  void TearDown() override {
    if (mounted) umount2(share.c_str(), MNT_DETACH);
    StoreTest::TearDown();
  }
  std::string share;    // the mount point: the mail directory
  std::string profile;  // alice's
  bool mounted = false;

  bool Mount() {
    mounted = mount("tmpfs", share.c_str(), "tmpfs", 0, "size=4m,mode=0770") == 0;
    return mounted;
  }
  void Unmount() {
    ASSERT_EQ(umount2(share.c_str(), 0), 0) << strerror(errno);
    mounted = false;
  }
  CliRun Cli(const std::vector<std::string> &args, const std::string &input = "") {
    return RunCli(dir, profile, args, input);
  }
  std::string Kept(const std::string &key) const {
    std::ifstream f(profile);
    std::string line;
    while (std::getline(f, line))
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
  }
};

}  // namespace

TEST_F(MarkTest, AShareThatIsNotMountedIsRefusedUntilItIsBack) {
  if (!Mount()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << strerror(errno);
  ASSERT_EQ(Cli({"setup", "alice", share}).status, 0);
  ASSERT_EQ(Cli({"--user", "bob", "list"}).status, 0);  // bob's mailbox, for alice to send to
  std::string id = Kept(PROFILE_KEY_SHARE);
  EXPECT_EQ(id.size(), (size_t)SHARE_ID_LEN) << "Setup keeps the mark's id";
  ASSERT_EQ(Cli({"send", "bob", "--title", "before"}, "x\n").status, 0);

  ASSERT_NO_FATAL_FAILURE(Unmount());
  const std::vector<std::vector<std::string>> ops = {
      {"send", "bob", "--title", "lost"}, {"list"}, {"read", "1"}, {"delete", "1"}, {"repair"}, {"users"}};
  for (const auto &op : ops) {
    SCOPED_TRACE(op[0]);
    CliRun r = Cli(op, "x\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("The mail directory " + share + " " + kNotSetUp), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_empty(share)) << "nothing was written into the bare mount point";

  ASSERT_TRUE(Mount());  // a new tmpfs: the share's files are gone, and so is its mark
  CliRun r = Cli({"send", "bob"}, "x\n");
  EXPECT_NE(r.err.find(kNotSetUp), std::string::npos) << "another directory is no more the one set up: " << r.err;
}

TEST_F(MarkTest, ADirectorySetUpBeforeMarksGetsOneAtItsFirstUse) {
  std::string mail = Path("mail");
  fs::create_directory(mail);
  std::ofstream(profile) << "[Vesk Mail]\nVeskMail User=alice\nVeskMail Dir=" << mail << "\n";
  // No mailbox of alice's: nothing shows this is the directory she set up;
  // it is used as before.
  EXPECT_EQ(Cli({"--user", "bob", "list"}).status, 0);
  EXPECT_FALSE(fs::exists(mail + "/" + SHARE_MARK_NAME));
  EXPECT_EQ(Kept(PROFILE_KEY_SHARE), "");
  // Her own mailbox, which Setup made: this one is, and it gets its mark.
  std::ofstream(mail + "/alice.vp");
  EXPECT_EQ(Cli({"list"}).status, 0);
  ASSERT_TRUE(fs::exists(mail + "/" + SHARE_MARK_NAME));
  std::string id = Kept(PROFILE_KEY_SHARE);
  EXPECT_EQ(id.size(), (size_t)SHARE_ID_LEN);
  // Another station set up before marks adopts the mark it finds.
  std::string bobProfile = Path("bob.ini");
  std::ofstream(bobProfile) << "[Vesk Mail]\nVeskMail User=bob\nVeskMail Dir=" << mail << "\n";
  EXPECT_EQ(RunCli(dir, bobProfile, {"send", "alice"}, "x\n").status, 0);
  std::ifstream f(bobProfile);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find(std::string(PROFILE_KEY_SHARE) + "=" + id), std::string::npos) << all;
  // A mark that is not the one kept: refused.
  fs::remove(mail + "/" + SHARE_MARK_NAME);
  std::ofstream(mail + "/" + SHARE_MARK_NAME) << std::string(SHARE_ID_LEN, '0') << "\n";
  CliRun r = Cli({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(kNotSetUp), std::string::npos) << r.err;
  // A directory given for one run is used as given.
  std::string other = Path("other");
  fs::create_directory(other);
  EXPECT_EQ(Cli({"--dir", other, "send", "alice"}, "x\n").status, 0) << "a fresh directory for one run";
}

TEST_F(MarkTest, SomethingThatIsNoMarkStopsSetup) {
  std::string mail = Path("mail");
  fs::create_directory(mail);
  fs::create_directory(mail + "/" + SHARE_MARK_NAME);
  CliRun r = Cli({"setup", "alice", mail});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is no mark of this program's"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(profile)) << "nothing stored";
}
