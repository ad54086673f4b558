// A shared mail directory with real Unix users in it: one of them (carol)
// plants symlinks, hard links, FIFOs, directories and device nodes under the
// names of another's mailbox, scratch file, lock file or profile, and the
// client, run as each user, must refuse or work around them without touching
// anything outside the mail directory, without hanging, and leave every file
// it makes readable and writable by the group. Needs root; skipped otherwise.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "fixture.h"
#include "tests/cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

const char kGroup[] = "veskgrp";
const int kHangSeconds = 20;  // a client still running after this is killed and counted as hung (a stale lock is
                              // watched 10 s before it is broken)
const int kHung = -2;         // UserRun::status of a client that was killed as hung
// Only one test process at a time may own the users: ctest runs each test of
// this binary as a process of its own, in parallel.
const char kSuiteLock[] = "/tmp/veskmail-users-test.lock";

struct UnixUser {
  const char *mail;   // the mail user name
  const char *login;  // the Unix user it runs as
  std::string home;
  uid_t uid = 0;
  gid_t gid = 0;      // the user's own group; veskgrp is a supplementary one
};

struct UserRun {
  int status;  // exit status; -1 killed by a signal; kHung killed after kHangSeconds
  std::string out, err;
  double seconds;
};

std::string Slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string Shown(const UserRun &r) {
  std::ostringstream s;
  s << "exit " << r.status << " after " << r.seconds << " s; stderr: " << r.err;
  return s.str();
}

// Runs a system tool (useradd and friends) quietly; its exit status.
int RunTool(const std::vector<std::string> &args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// What an entry of the file system is, as far as a test must find it
// unchanged: mode, owner, inode, and its link target or its bytes. A FIFO or
// a device is never opened.
std::string Fingerprint(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::ostringstream s;
  s << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_uid << ":" << st.st_gid << " inode " << st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    s << " symlink to " << std::string(target, n > 0 ? (size_t)n : 0);
  } else if (S_ISREG(st.st_mode)) {
    std::string bytes = Slurp(path);
    s << " file of " << bytes.size() << " bytes, hash " << std::hex << std::hash<std::string>{}(bytes);
  } else if (S_ISDIR(st.st_mode)) {
    s << " directory";
  } else if (S_ISFIFO(st.st_mode)) {
    s << " fifo";
  } else if (S_ISCHR(st.st_mode)) {
    s << " character device " << major(st.st_rdev) << "," << minor(st.st_rdev);
  } else {
    s << " other";
  }
  return s.str();
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Something planted under a name: what it is, and its target, mode and bytes
// where those apply.
enum class Kind { Symlink, HardLink, Fifo, Directory, FullDirectory, Device, File };
struct Plant {
  Kind kind;
  std::string target;  // of a symlink or a hard link
  mode_t mode;         // of a file
  std::string bytes;   // of a file
};
Plant Symlink(const std::string &target) { return {Kind::Symlink, target, 0, ""}; }
Plant HardLink(const std::string &target) { return {Kind::HardLink, target, 0, ""}; }
Plant Fifo() { return {Kind::Fifo, "", 0, ""}; }
Plant Directory() { return {Kind::Directory, "", 0, ""}; }
Plant FullDirectory() { return {Kind::FullDirectory, "", 0, ""}; }  // holds a file: no rmdir removes it
Plant Device() { return {Kind::Device, "", 0, ""}; }
Plant File(mode_t mode, const std::string &bytes) { return {Kind::File, "", mode, bytes}; }

// A client run of the mailbox commands: who runs it, and what a delivery's
// refusal says on top of the reason.
struct Op {
  const char *name;
  const UnixUser *user;
  std::vector<std::string> args;
  const char *also;
};

class UsersTest : public StoreTest {
 public:
  static void SetUpTestSuite() {
    if (geteuid() != 0) {
      skipReason = "needs root: it makes Unix users and runs the client as them";
      return;
    }
    suiteLock = open(kSuiteLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (suiteLock >= 0) flock(suiteLock, LOCK_EX);
    RemoveUsers();  // left by an earlier run that was killed
    char tmpl[] = "/tmp/vesk-users-XXXXXX";
    if (!mkdtemp(tmpl)) {
      skipReason = "cannot make a folder for the home directories";
      return;
    }
    homes = tmpl;
    chmod(homes.c_str(), 0755);
    usersMade = true;  // from here on TearDownTestSuite removes what was made
    if (RunTool({"groupadd", kGroup}) != 0) {
      skipReason = "groupadd failed";
      return;
    }
    struct group *g = getgrnam(kGroup);
    if (!g) {
      skipReason = "groupadd made no group";
      return;
    }
    groupId = g->gr_gid;
    for (UnixUser *u : {&alice, &bob, &carol}) {
      u->home = homes + "/" + u->login;
      mkdir(u->home.c_str(), 0700);
      if (RunTool({"useradd", "-U", "-G", kGroup, "-d", u->home, "-M", "-s", "/usr/sbin/nologin", u->login}) != 0) {
        skipReason = std::string("useradd failed for ") + u->login + " (is one of that name still in use?)";
        return;
      }
      struct passwd *pw = getpwnam(u->login);
      if (!pw) {
        skipReason = std::string("useradd made no user ") + u->login;
        return;
      }
      u->uid = pw->pw_uid;
      u->gid = pw->pw_gid;
      chown(u->home.c_str(), u->uid, u->gid);
    }
    if (AsUser(bob, [] { return access(VESK_CLI_PATH, X_OK); }) != 0)
      skipReason = std::string("the users cannot run ") + VESK_CLI_PATH + " (a folder above it is closed to them)";
  }

  static void TearDownTestSuite() {
    if (usersMade) {
      RemoveUsers();
      std::error_code ec;
      fs::remove_all(homes, ec);
      usersMade = false;
    }
    if (suiteLock >= 0) close(suiteLock);  // releases the lock
    suiteLock = -1;
  }

 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    // mkdtemp makes the folder 0700; every user must reach the mail directory in it.
    chmod(dir.c_str(), 0755);
    mail = Path("mail");
    WriteProfiles();
  }

  // Each user's profile: the user and the mail directory, as a station set
  // up before directories were marked has them (the first operation then
  // marks the directory).
  void WriteProfiles() {
    for (UnixUser *u : {&alice, &bob, &carol}) {
      std::string folder = ProfileFolder(*u);
      mkdir(folder.c_str(), 0700);
      chown(folder.c_str(), u->uid, u->gid);
      WriteOwned(ProfileOf(*u),
                 std::string("[Vesk Mail]\nVeskMail User=") + u->mail + "\nVeskMail Dir=" + mail + "\n", *u, u->gid,
                 0600);
    }
  }

  static inline UnixUser alice{"alice", "veskalice", "", 0, 0};
  static inline UnixUser bob{"bob", "veskbob", "", 0, 0};
  static inline UnixUser carol{"carol", "veskcarol", "", 0, 0};
  static inline gid_t groupId = 0;
  std::string mail;  // the mail directory of this test

  static std::string Precious() { return bob.home + "/precious"; }
  static std::string Notes() { return alice.home + "/notes"; }
  std::string In(const std::string &name) const { return mail + "/" + name; }
  std::string Box(const UnixUser &u) const { return In(std::string(u.mail) + ".vp"); }
  std::string ProfileFolder(const UnixUser &u) const { return Path(std::string("profile-") + u.login); }
  std::string ProfileOf(const UnixUser &u) const { return ProfileFolder(u) + "/win.ini"; }

  // The four mailbox commands on bob's mailbox.
  static std::vector<Op> MailboxOps() {
    return {{"alice sends to bob", &alice, {"send", "bob"}, "bob did not receive the message"},
            {"bob lists", &bob, {"list"}, ""},
            {"bob reads 1", &bob, {"read", "1"}, ""},
            {"bob deletes 1", &bob, {"delete", "1"}, ""}};
  }

  // A fresh, empty mail directory (root:veskgrp, 2770, so that every file
  // made in it belongs to the group), the profiles and the victims outside
  // it as new.
  void StartRow() {
    std::error_code ec;
    fs::remove_all(mail, ec);
    WriteProfiles();  // a new directory: the mark the last row's kept is not its
    ASSERT_EQ(mkdir(mail.c_str(), 0770), 0) << strerror(errno);
    ASSERT_EQ(chown(mail.c_str(), 0, groupId), 0);
    ASSERT_EQ(chmod(mail.c_str(), 02770), 0);
    WriteOwned(Precious(), "bob's own notes, not mail\n", bob, bob.gid, 0600);
    WriteOwned(Notes(), "alice's own notes, not mail\n", alice, alice.gid, 0600);
  }

  // A mailbox as its owner's client leaves it: the owner's, the group's, 0660.
  void PutMailbox(const UnixUser &owner, const Bytes &b) {
    WriteOwned(Box(owner), std::string(b.begin(), b.end()), owner, groupId, 0660);
  }

  // Makes p at path as who; a device node only root may make. FIFOs,
  // directories and devices are opened to the group (the umask would close
  // them), so that a client must refuse them for what they are rather than
  // be stopped by their permissions.
  void Make(const UnixUser &who, const std::string &path, const Plant &p) {
    auto step = [&]() -> int {
      switch (p.kind) {
        case Kind::Symlink: return symlink(p.target.c_str(), path.c_str());
        case Kind::HardLink: return link(p.target.c_str(), path.c_str());
        case Kind::Fifo: return mkfifo(path.c_str(), 0) == 0 ? chmod(path.c_str(), 0660) : -1;
        case Kind::Directory: return mkdir(path.c_str(), 0) == 0 ? chmod(path.c_str(), 0770) : -1;
        case Kind::FullDirectory: {
          if (mkdir(path.c_str(), 0770) != 0) return -1;
          int fd = open((path + "/inside").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
          return fd >= 0 ? close(fd) : -1;
        }
        case Kind::Device:
          return mknod(path.c_str(), S_IFCHR, makedev(1, 5)) == 0 ? chmod(path.c_str(), 0666) : -1;
        case Kind::File: {
          int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
          if (fd < 0) return -1;
          bool ok = write(fd, p.bytes.data(), p.bytes.size()) == (ssize_t)p.bytes.size() && fchmod(fd, p.mode) == 0;
          close(fd);
          return ok ? 0 : -1;
        }
      }
      return -1;
    };
    int err = p.kind == Kind::Device ? (step() == 0 ? 0 : errno) : AsUser(who, step);
    ASSERT_EQ(err, 0) << "cannot make " << path << ": " << strerror(err);
  }
  // The names in the mail directory that begin with lpPrefix, sorted.
  std::vector<std::string> MailNames(const std::string &prefix) const {
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(mail))
      if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Dates the file at path iSeconds from now (negative: in the past), its
  // link itself when it is one.
  static void SetAge(const std::string &path, int iSeconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += iSeconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path << ": " << strerror(errno);
  }
  // Carol is the one who plants things in the mail directory.
  void PlantInMail(const std::string &name, const Plant &p) { Make(carol, In(name), p); }

  // Fingerprints of the victims outside the mail directory and of the named
  // entries in it (all of them when names is empty).
  std::map<std::string, std::string> Snapshot(std::vector<std::string> names = {}) const {
    if (names.empty())
      for (const fs::directory_entry &e : fs::directory_iterator(mail))
        if (e.path().filename() != SHARE_MARK_NAME) names.push_back(e.path().filename());  // the program's own
    std::map<std::string, std::string> m{{"~veskbob/precious", Fingerprint(Precious())},
                                         {"~veskalice/notes", Fingerprint(Notes())}};
    for (const std::string &n : names) m[n] = Fingerprint(In(n));
    return m;
  }

  // Runs veskmail-cli as u with its profile (or the one given), input on
  // standard input from a file, never a terminal.
  UserRun Run(const UnixUser &u, const std::vector<std::string> &args, const std::string &input = "",
              std::string profile = "") {
    if (profile.empty()) profile = ProfileOf(u);
    std::string in = Path("stdin"), out = Path("stdout"), err = Path("stderr");
    std::ofstream(in, std::ios::binary) << input;
    auto start = std::chrono::steady_clock::now();
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
      // The streams are opened as root, before the user is taken on.
      dup2(open(in.c_str(), O_RDONLY), 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      if (!BecomeUser(u) || chdir(u.home.c_str()) != 0) _exit(126);
      // A client blocked on a FIFO outlives a test process that is killed,
      // and keeps its user in use; it goes with its parent. (Set after the
      // user is taken on: a change of ids clears it.)
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      setenv("HOME", u.home.c_str(), 1);
      setenv("VESKMAIL_PROFILE", profile.c_str(), 1);
      // Each user's own files (the trash of a delete) in that user's home.
      setenv("XDG_DATA_HOME", (u.home + "/.local/share").c_str(), 1);
      LimitMemory();
      std::vector<char *> argv{const_cast<char *>(VESK_CLI_PATH)};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(VESK_CLI_PATH, argv.data());
      _exit(127);
    }
    int ws = 0;
    bool hung = false;
    while (waitpid(pid, &ws, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(kHangSeconds)) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        hung = true;
        break;
      }
      usleep(5000);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = hung ? kHung : WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return {status, Slurp(out), Slurp(err), seconds};
  }

  // Checks that the run ended by itself with status, every message on stderr.
  static void ExpectRun(const UserRun &r, int status, std::initializer_list<std::string> messages) {
    if (r.status == kHung) {
      ADD_FAILURE() << "hung: killed after " << kHangSeconds << " s; stderr: " << r.err;
      return;
    }
    EXPECT_EQ(r.status, status) << Shown(r);
    for (const std::string &m : messages) {
      if (m.empty()) continue;
      EXPECT_NE(r.err.find(m), std::string::npos) << "stderr lacks \"" << m << "\": " << Shown(r);
    }
  }

  // The titles u's list shows, from the list lines (the title follows the last tab).
  std::vector<std::string> Titles(const UnixUser &u) {
    UserRun r = Run(u, {"list"});
    EXPECT_EQ(r.status, 0) << "list as " << u.mail << ": " << Shown(r);
    return ListedTitlesOf(r.out);
  }

 private:
  static inline std::string skipReason;
  static inline std::string homes;  // the home directories' folder
  static inline bool usersMade = false;
  static inline int suiteLock = -1;

  static void RemoveUsers() {
    for (const char *login : {"veskalice", "veskbob", "veskcarol"}) {
      // A run that was killed left its users' homes behind as well.
      struct passwd *pw = getpwnam(login);
      fs::path home = pw ? fs::path(pw->pw_dir).parent_path() : fs::path();
      if (home.string().rfind("/tmp/vesk-users-", 0) == 0) {
        std::error_code ec;
        fs::remove_all(home, ec);
      }
      RunTool({"userdel", login});
      RunTool({"groupdel", login});  // a user group that outlived its user
    }
    RunTool({"groupdel", kGroup});
  }

  // Takes on u in this process: groups (its own and veskgrp), ids, and the
  // usual umask, which the store must not rely on.
  static bool BecomeUser(const UnixUser &u) {
    gid_t groups[] = {u.gid, groupId};
    if (setgroups(2, groups) != 0 || setgid(u.gid) != 0 || setuid(u.uid) != 0) return false;
    umask(022);
    return true;
  }

  // Runs step in a child process as u; 0, or the errno step failed with.
  static int AsUser(const UnixUser &u, const std::function<int()> &step) {
    pid_t pid = fork();
    if (pid == 0) {
      if (!BecomeUser(u)) _exit(EPERM);
      errno = 0;
      _exit(step() == 0 ? 0 : errno ? errno : EIO);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : EINTR;
  }

  // A client that reads an endless file into memory (a profile that is
  // /dev/zero) fails at 1 GiB instead of taking the machine's memory for the
  // ten seconds until it is killed. An ASan build reserves far more address
  // space than that; there the sanitizer's own limit on resident memory holds.
  static void LimitMemory() {
#if defined(__SANITIZE_ADDRESS__)
    const bool bSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool bSanitized = true;
#else
    const bool bSanitized = false;
#endif
#else
    const bool bSanitized = false;
#endif
    if (bSanitized) {
      const char *lpOld = getenv("ASAN_OPTIONS");
      std::string opts = std::string(lpOld ? lpOld : "") + (lpOld && *lpOld ? ":" : "") + "hard_rss_limit_mb=1024";
      setenv("ASAN_OPTIONS", opts.c_str(), 1);
    } else {
      struct rlimit lim = {1UL << 30, 1UL << 30};
      setrlimit(RLIMIT_AS, &lim);
    }
  }

  static void WriteOwned(const std::string &path, const std::string &bytes, const UnixUser &owner, gid_t group,
                         mode_t mode) {
    unlink(path.c_str());
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(chown(path.c_str(), owner.uid, group), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
};

}  // namespace

// Something else under bob's mailbox name: every command refuses it, says
// why, and leaves it, the mail directory and the victims as they were.
TEST_F(UsersTest, MailboxThatIsNotAPlainFileIsRefusedAndLeftAlone) {
  const struct {
    const char *name;
    Plant plant;
    const char *reason;
  } cases[] = {
      {"bob.vp a symlink to bob's own file", Symlink(Precious()), "Is a symbolic link"},
      {"bob.vp a symlink to /dev/zero", Symlink("/dev/zero"), "Is a symbolic link"},
      {"bob.vp a hard link to alice.vp", HardLink(Box(alice)), "Has more than one hard link"},
      {"bob.vp a FIFO", Fifo(), "Not a regular file"},
      {"bob.vp a directory", Directory(), "Not a regular file"},
      {"bob.vp a character device (1,5)", Device(), "Not a regular file"},
  };
  for (const auto &c : cases) {
    for (const Op &op : MailboxOps()) {
      SCOPED_TRACE(std::string(c.name) + "; " + op.name);
      ASSERT_NO_FATAL_FAILURE(StartRow());
      PutMailbox(alice, Record("carol", "alice", "for alice", "hello alice"));
      ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.vp", c.plant));
      auto before = Snapshot();
      ExpectRun(Run(*op.user, op.args, "for bob\n"), 1, {c.reason, op.also});
      EXPECT_EQ(Snapshot(), before) << "the mail directory and the victims as they were";
    }
  }
}

// A mailbox of carol's that bob may only read: a delivery is refused, bob's
// list ends either way, and the file stays as it is.
TEST_F(UsersTest, ReadOnlyMailboxOfAnotherUserStaysAsItIs) {
  ASSERT_NO_FATAL_FAILURE(StartRow());
  Bytes one = Record("alice", "bob", "one", "first");
  ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.vp", File(0444, std::string(one.begin(), one.end()))));
  auto before = Snapshot();
  ExpectRun(Run(alice, {"send", "bob"}, "for bob\n"), 1, {"bob did not receive the message", "Permission denied"});
  UserRun list = Run(bob, {"list"});
  EXPECT_NE(list.status, kHung) << Shown(list);
  EXPECT_TRUE(list.status == 0 || list.status == 1) << Shown(list);
  EXPECT_EQ(Snapshot(), before);
}

// Something planted under bob's scratch name: the delete still rewrites his
// mailbox as a plain file of his own, and writes through nothing.
TEST_F(UsersTest, PlantedScratchFileNeitherStopsNorMisleadsADelete) {
  const struct {
    const char *name;
    Plant plant;
  } cases[] = {
      {"bob.tmp a symlink to bob's own file", Symlink(Precious())},
      {"bob.tmp a hard link to alice.vp", HardLink(Box(alice))},
      {"bob.tmp a FIFO", Fifo()},
      {"bob.tmp a read-only file of carol's", File(0444, "carol's\n")},
      {"bob.tmp an empty directory", Directory()},
      {"bob.tmp a directory with a file in it", FullDirectory()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartRow());
    PutMailbox(alice, Record("carol", "alice", "for alice", "hello alice"));
    PutMailbox(bob, Join({Record("alice", "bob", "one", "first"), Record("carol", "bob", "two", "second")}));
    ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.tmp", c.plant));
    auto before = Snapshot({"alice.vp", "bob.tmp"});
    ExpectRun(Run(bob, {"delete", "1"}), 0, {});
    EXPECT_EQ(Snapshot({"alice.vp", "bob.tmp"}), before)
        << "the victims, alice's mailbox and what was planted as they were: the copy takes a name of its own";
    struct stat st;
    ASSERT_EQ(lstat(Box(bob).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "bob.vp is " << Fingerprint(Box(bob));
    EXPECT_EQ(st.st_uid, bob.uid);
    EXPECT_EQ(Titles(bob), std::vector<std::string>{"two"});
    EXPECT_EQ(MailNames("bob.tmp-"), std::vector<std::string>{}) << "no scratch copy is left";
  }
}

// Something planted at bob.damaged, where a repair or a delete appends the
// damaged bytes of bob's mailbox: it is stepped around (the bytes go to a
// file of a name of its own, which the run names), never written through
// or blocked on, and left as it was.
TEST_F(UsersTest, PlantedDamagedFileIsSteppedAround) {
  const struct {
    const char *name;
    Plant plant;
  } cases[] = {
      {"bob.damaged a symlink to bob's own file", Symlink(Precious())},
      {"bob.damaged a hard link to alice.vp", HardLink(Box(alice))},
      {"bob.damaged a FIFO", Fifo()},
      {"bob.damaged a directory with a file in it", FullDirectory()},
      {"bob.damaged a read-only file of carol's", File(0444, "carol's\n")},
  };
  Bytes damage(300, 'g');
  for (const auto &c : cases) {
    for (const char *command : {"repair", "delete"}) {
      SCOPED_TRACE(std::string(c.name) + "; " + command);
      ASSERT_NO_FATAL_FAILURE(StartRow());
      PutMailbox(alice, Record("carol", "alice", "for alice", "hello alice"));
      PutMailbox(bob, Join({Record("alice", "bob", "one", "first"), damage, Record("carol", "bob", "two", "second")}));
      ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.damaged", c.plant));
      auto before = Snapshot({"alice.vp", "bob.damaged"});
      std::vector<std::string> args = std::string(command) == "repair" ? std::vector<std::string>{"repair"}
                                                                         : std::vector<std::string>{"delete", "1"};
      UserRun r = Run(bob, args);
      ExpectRun(r, 0, {});
      EXPECT_EQ(Snapshot({"alice.vp", "bob.damaged"}), before) << "the victims and what was planted as they were";
      std::vector<std::string> kept = MailNames("bob.damaged-");
      ASSERT_EQ(kept.size(), 1u) << Shown(r);
      EXPECT_NE((r.out + r.err).find(kept[0]), std::string::npos) << "the run names where the bytes went: " << Shown(r);
      EXPECT_EQ(Slurp(In(kept[0])), std::string(damage.begin(), damage.end()));
      struct stat st;
      ASSERT_EQ(lstat(In(kept[0]).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, bob.uid);
    }
  }
}

// Names of its own that a killed operation of bob's left (a scratch copy,
// a lock moved aside, a clock probe) go at bob's next rewrite; the same
// names made by another account, and bob's fresh ones, stay.
TEST_F(UsersTest, LeftoversOfKilledOperationsAreCleanedUp) {
  ASSERT_NO_FATAL_FAILURE(StartRow());
  PutMailbox(bob, Join({Record("alice", "bob", "one", "first"), Record("carol", "bob", "two", "second")}));
  const std::string kHex = "0123456789abcdef";
  for (const char *ext : {"tmp-", "lck-", "now-"}) {
    ASSERT_NO_FATAL_FAILURE(Make(bob, In(std::string("bob.") + ext + kHex), File(0660, "left")));
    SetAge(In(std::string("bob.") + ext + kHex), -3600);
  }
  ASSERT_NO_FATAL_FAILURE(Make(bob, In("bob.lck-fedcba9876543210"), File(0660, "fresh")));
  ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.tmp-" + std::string("aaaaaaaaaaaaaaaa"), File(0660, "carol's")));
  ExpectRun(Run(bob, {"delete", "1"}), 0, {});
  EXPECT_EQ(MailNames("bob."), (std::vector<std::string>{"bob.lck-fedcba9876543210", "bob.tmp-aaaaaaaaaaaaaaaa",
                                                          "bob.vp"}));
}

// Something that is not a lock file under bob's lock name: every command
// gives up at once, names the lock file and why, asks nothing, and leaves it.
TEST_F(UsersTest, LockNameThatIsNotAPlainFileIsNamed) {
  const struct {
    const char *name;
    Plant plant;
    const char *reason;
  } cases[] = {
      {"bob.lck a symlink to bob's own file", Symlink(Precious()), "it is a symbolic link"},
      {"bob.lck a FIFO", Fifo(), "it is a FIFO"},
      {"bob.lck a directory", Directory(), "it is a directory"},
  };
  for (const auto &c : cases) {
    for (const Op &op : MailboxOps()) {
      SCOPED_TRACE(std::string(c.name) + "; " + op.name);
      ASSERT_NO_FATAL_FAILURE(StartRow());
      PutMailbox(bob, Record("alice", "bob", "one", "first"));
      ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.lck", c.plant));
      auto before = Snapshot();
      ExpectRun(Run(*op.user, op.args, "for bob\n"), 1, {"bob.lck", c.reason, op.also});
      EXPECT_EQ(Snapshot(), before) << "the lock name, the mailbox and the victims as they were";
    }
  }
}

// Setup's probe of the mail directory goes around a temp.tmp of carol's:
// it stays as planted, and setup leaves at most bob's own empty mailbox.
TEST_F(UsersTest, SetupProbeLeavesAPlantedTempFileAlone) {
  const struct {
    const char *name;
    Plant plant;
  } cases[] = {
      {"temp.tmp a symlink to bob's own file", Symlink(Precious())},
      {"temp.tmp a group-writable file of carol's", File(0664, "carol's scratch\n")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartRow());
    ASSERT_NO_FATAL_FAILURE(PlantInMail("temp.tmp", c.plant));
    auto before = Snapshot();
    ExpectRun(Run(bob, {"setup", "bob", mail}), 0, {});
    auto after = Snapshot();
    if (after.erase("bob.vp")) {
      struct stat st;
      EXPECT_TRUE(lstat(Box(bob).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
          << "a mailbox setup makes is bob's own and empty: " << Fingerprint(Box(bob));
    }
    EXPECT_EQ(after, before) << "nothing but bob.vp added, nothing changed";
  }
}

// A profile that is not a small plain file: the client names it and says
// why, instead of blocking on it or reading it without end.
TEST_F(UsersTest, ProfileThatIsNotASmallPlainFileIsRefused) {
  std::string big = "[Vesk Mail]\nVeskMail User=bob\nVeskMail Dir=" + mail + "\n";
  while (big.size() < 100 * 1024) big += "; a comment line that only makes the profile large\n";
  const struct {
    const char *name;
    const char *file;
    Plant plant;
    const char *reason;
  } cases[] = {
      {"a FIFO", "fifo.ini", Fifo(), "Not a regular file"},
      {"a symlink to /dev/zero", "zero.ini", Symlink("/dev/zero"), "Not a regular file"},
      {"a 100 KiB file", "big.ini", File(0600, big), "larger than 64 KiB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartRow());
    std::string profile = ProfileFolder(bob) + "/" + c.file;
    ASSERT_NO_FATAL_FAILURE(Make(bob, profile, c.plant));
    ExpectRun(Run(bob, {"list"}, "", profile), 1, {profile, c.reason});
  }
}

// Three users mail each other under the usual umask 022: every step works,
// and every file left in the mail directory is a plain file the whole group
// may read and write.
TEST_F(UsersTest, RoundTripLeavesEveryFileToTheGroup) {
  ASSERT_NO_FATAL_FAILURE(StartRow());
  const struct {
    const UnixUser *user;
    std::vector<std::string> args;
    const char *input;
  } steps[] = {
      {&alice, {"send", "bob", "--title", "from alice"}, "hello bob\n"},
      {&carol, {"send", "bob", "--title", "from carol"}, "hi bob\n"},
      {&bob, {"read", "1"}, ""},
      {&bob, {"delete", "1"}, ""},
      {&bob, {"send", "alice", "--title", "from bob"}, "hello alice\n"},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(std::string(s.user->mail) + " " + s.args[0]);
    if (s.args[0] == "read") {
      EXPECT_EQ(Titles(bob), (std::vector<std::string>{"from alice", "from carol"}));
    }
    ExpectRun(Run(*s.user, s.args, s.input), 0, {});
  }
  EXPECT_EQ(Titles(bob), std::vector<std::string>{"from carol"});
  EXPECT_EQ(Titles(alice), std::vector<std::string>{"from bob"});
  std::vector<std::string> names;
  for (const fs::directory_entry &e : fs::directory_iterator(mail)) {
    std::string name = e.path().filename();
    names.push_back(name);
    struct stat st;
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0660u) << name << " has mode " << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_gid, groupId) << name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{SHARE_MARK_NAME, "alice.vp", "bob.vp"}))
      << "no lock or scratch file left; the directory's mark, which bob's first use left";
}

// A stale lock of bob's with something at bob.brk, the name breakers take
// one at a time: what no breaker made is refused at once and named, a
// breaker's lock dated far ahead is one that died, and a live breaker is
// waited for only as long as --wait says. No case may loop on.
TEST_F(UsersTest, StaleLockWithSomethingAtTheBreakersNameNeverLoops) {
  const struct {
    const char *name;
    Plant plant;
    int aheadSeconds;     // bob.brk's time from now (a planted file)
    int status;           // of alice's forced delivery
    const char *message;  // on its stderr
  } cases[] = {
      {"bob.brk a directory", Directory(), 0, 1, "bob.brk is not a breaker's lock file: it is a directory"},
      {"bob.brk a symlink", Symlink(Precious()), 0, 1, "bob.brk is not a breaker's lock file: it is a symbolic link"},
      {"bob.brk a FIFO", Fifo(), 0, 1, "bob.brk is not a breaker's lock file: it is a FIFO"},
      {"bob.brk dated a year ahead", File(0660, ""), 365 * 86400, 0, ""},  // the lock watched 10 s, then broken
      {"bob.brk of a breaker at work", File(0660, ""), 0, 1, "another station is breaking its stale lock"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartRow());
    PutMailbox(bob, Record("carol", "bob", "one", "first"));
    ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.lck", File(0660, std::string("bob\0", 4))));
    SetAge(In("bob.lck"), -3600);
    ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.brk", c.plant));
    if (c.plant.kind == Kind::File) SetAge(In("bob.brk"), c.aheadSeconds);
    auto before = Snapshot({"bob.vp", "bob.lck"});
    UserRun r = Run(alice, {"--force", "--wait", "15", "send", "bob"}, "x\n");
    ExpectRun(r, c.status, {c.message});
    if (c.status != 0) {
      EXPECT_EQ(Snapshot({"bob.vp", "bob.lck"}), before) << "the mailbox and the stale lock as they were";
    } else {
      EXPECT_EQ(Fingerprint(In("bob.lck")), "missing");
      EXPECT_EQ(Titles(bob).size(), 2u) << Shown(r);
    }
  }
}

// A lock dated in the future (touch -d '+1 year') counts as stale, not as
// fresh for a year; who holds it is told with the account that made the
// file, and a time that is not today with its date.
TEST_F(UsersTest, LockDatedInTheFutureIsStaleAndItsMakerIsNamed) {
  ASSERT_NO_FATAL_FAILURE(StartRow());
  PutMailbox(bob, Record("carol", "bob", "one", "first"));
  ASSERT_NO_FATAL_FAILURE(PlantInMail("bob.lck", File(0660, std::string("alice\0", 6))));
  SetAge(In("bob.lck"), 365 * 86400);
  UserRun listed = Run(bob, {"list"});
  ExpectRun(listed, 1, {"mailbox bob.vp is locked by alice (file of veskcarol's account) since ", " on ",
                        "dated ", "ahead of the file server's clock"});
  ExpectRun(Run(alice, {"--force", "send", "bob"}, "x\n"), 0, {});
  EXPECT_EQ(Titles(bob).size(), 2u);
  EXPECT_EQ(Fingerprint(In("bob.lck")), "missing");
}

// Setup says why it refuses a directory, as bob meets each case.
TEST_F(UsersTest, SetupSaysWhyADirectoryIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartRow());
  std::string closed = Path("closed");  // root's, 0755: bob may look but not write
  mkdir(closed.c_str(), 0755);
  std::string file = Path("plain");
  std::ofstream(file) << "x";
  chmod(file.c_str(), 0644);
  const struct {
    const char *name;
    std::string dir;
    std::string said;
  } cases[] = {
      {"missing", Path("missing"), Path("missing") + " does not exist."},
      {"a file", file, file + " is not a directory."},
      {"not writable", closed, "This user may not create files in " + closed + ": " + strerror(EACCES) + "."},
      {"too long", "/" + std::string(120, 'd'), "It is too long"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = Slurp(ProfileOf(bob));
    ExpectRun(Run(bob, {"setup", "bob", c.dir}), 1, {"Bad mail directory path. " + c.said});
    EXPECT_EQ(Slurp(ProfileOf(bob)), before) << "nothing stored";
  }
}
