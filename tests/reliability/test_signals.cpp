// Ctrl+C, kill and a logout's hang-up reach the client in the middle of its
// work: real signals to a real client process, in the middle of a delete of
// a large mailbox and of a delivery. The client ends with 128 + the signal,
// its lock released, no scratch file left, and every mailbox either as it
// was or with the whole change made: nothing half-written.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client_fixture.h"
#include "mailfile.h"

namespace fs = std::filesystem;

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kMessages = 20000;     // of 10 KB each: a 200 MB mailbox, whose copy takes a while
const int kWaitSeconds = 20;     // for a client that must have reached a point by then

class SignalTest : public ClientTest {
 protected:
  std::string Mail(const std::string &name) const { return Path("mail/" + name); }

  // The names in the mail directory that begin with prefix.
  std::vector<std::string> Names(const std::string &prefix) const {
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(Path("mail")))
      if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename());
    return names;
  }

  // Waits until ready() holds or the client pid ended; true when it holds.
  template <typename F>
  static bool WaitUntil(pid_t pid, F ready) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }

  static std::string Slurp(const std::string &path) { return ReadCliOutput(path); }
};

// Starts veskmail-cli under strace with every fsync held for delayMs
// before it runs: a delivery then stands between its write and its
// commit long enough for a signal to come there.
pid_t StartWithSlowCommits(const std::string &scratch, const std::string &profile, const std::vector<std::string> &args,
                           const std::string &input, int delayMs) {
  std::string in = scratch + "/stdin", out = scratch + "/stdout", err = scratch + "/stderr";
  std::ofstream(in, std::ios::binary) << input;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VESKMAIL_PROFILE", profile.c_str(), 1);
    // A sanitized build's leak check cannot run under a tracer.
    const char *lpAsan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(lpAsan ? lpAsan : "") + ":detect_leaks=0").c_str(), 1);
    dup2(open(in.c_str(), O_RDONLY), 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    std::string inject = "inject=fsync:delay_enter=" + std::to_string(delayMs * 1000);
    std::vector<std::string> argv{"strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", inject, VESK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (std::string &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execvp("strace", cargv.data());
    _exit(127);
  }
  return pid;
}

// The one child of process pid (the client strace runs), 0 when none.
pid_t ChildOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  f >> child;
  return child;
}

}  // namespace

TEST_F(SignalTest, StopSignalInTheMiddleOfADeleteOfALargeMailboxChangesNothing) {
  {
    std::ofstream box(Mail("bob.vp"), std::ios::binary);
    std::string text(10000, 't');
    for (int i = 0; i < kMessages; i++) {
      Bytes r = Record("alice", "bob", ("message " + std::to_string(i)).c_str(), text);
      box.write((const char *)r.data(), (std::streamsize)r.size());
    }
  }
  const std::string before = Slurp(Mail("bob.vp"));
  for (int sig : kStopSignals) {
    SCOPED_TRACE(strsignal(sig));
    pid_t pid = StartCli(dir, profile, {"--user", "bob", "delete", "1"}, "");
    bool copying = WaitUntil(pid, [&] {
      for (const std::string &n : Names("bob.tmp-")) {
        struct stat st;
        if (stat(Mail(n).c_str(), &st) == 0 && st.st_size > 0) return true;
      }
      return false;
    });
    ASSERT_TRUE(copying) << "the delete's copy was never seen under way";
    kill(pid, sig);
    CliRun r = FinishCli(dir, pid);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_NE(r.err.find("stopped by a signal"), std::string::npos) << r.err;
    EXPECT_TRUE(Names("bob.lck").empty()) << "the lock is released";
    EXPECT_TRUE(Names("bob.tmp").empty()) << "the scratch copy is removed";
    EXPECT_TRUE(Slurp(Mail("bob.vp")) == before) << "the mailbox is as it was";
  }
}

TEST_F(SignalTest, StopSignalInTheMiddleOfADeliveryLeavesItWholeOrUndone) {
  if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  std::ofstream(Mail("bob.vp"), std::ios::binary);  // bob is a user of the directory
  size_t expected = 0;
  for (int sig : kStopSignals) {
    SCOPED_TRACE(strsignal(sig));
    size_t sizeBefore = fs::file_size(Mail("bob.vp"));
    pid_t pid = StartWithSlowCommits(dir, profile, {"send", "bob", "--title", "signal"}, "the text\n", 1500);
    // The record is written before the commit that is held back.
    bool written = WaitUntil(pid, [&] { return fs::file_size(Mail("bob.vp")) > sizeBefore; });
    ASSERT_TRUE(written) << Slurp(dir + "/stderr");
    pid_t client = ChildOf(pid);
    ASSERT_GT(client, 0);
    kill(client, sig);
    CliRun r = FinishCli(dir, pid);  // strace ends with the client's status
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    expected++;
    std::vector<StoredMessage> box = ReadMailboxFile(Mail("bob.vp"));
    EXPECT_EQ(box.size(), expected) << "the message was written whole, once: " << r.err;
    RECORDWALK walk;
    ReadMailboxFile(Mail("bob.vp"), &walk);
    EXPECT_EQ(walk.nDamaged, 0);
    EXPECT_EQ(walk.lCutAt, -1) << "nothing half-written";
    EXPECT_TRUE(Names("bob.lck").empty()) << "the lock is released";
  }
}
