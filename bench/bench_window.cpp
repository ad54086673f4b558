// The window's refresh: the main window's list filled whole from a generated
// mailbox, and the view's one redraw after it, on Qt's offscreen platform
// inside PlatformMain, as the program runs; the refresh after one delivery,
// which reads only what changed; the new-mail check beside them, on a
// mailbox that does not change; and how long the event loop stands still
// while the window's refresh waits on another process's lock.
//
// From the environment (scripts/bench.sh sets them):
//   VESK_BENCH_KEEP         where generated mailboxes are kept across runs
//                           (default: this run's scratch directory)
//   VESK_BENCH_MAIL_DIR     the mail directory (default: one in the scratch
//                           directory), a share's mount, say
//   VESK_BENCH_DELIVER_DIR  the same directory as another station reaches
//                           it (another mount), for the deliveries
//                           (default: the mail directory)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/veskmail.h"
#include "bench/mailgen.h"

namespace fs = std::filesystem;

namespace {

const char *const Owner = "bench";
const char CHECKS_BEGIN_MARK[] = "vesk-bench-checks-begin";  // names no file: only strace sees them
const char CHECKS_END_MARK[] = "vesk-bench-checks-end";
const char REFRESH_BEGIN_MARK[] = "vesk-bench-refresh-begin";  // around each refresh after a delivery
const char REFRESH_END_MARK[] = "vesk-bench-refresh-end";
fs::path g_Dir;         // the scratch directory: profile, runtime directory (and mail, unless given)
fs::path g_KeepDir;     // where generated mailboxes are kept
fs::path g_MailDir;     // the mail directory the window lists from
fs::path g_DeliverDir;  // the mail directory as the delivering station reaches it

// Puts a mailbox of lCount generated messages in place as the owner's (the
// generator writes through the program's text buffer and MasterMailMsg).
void InstallMailbox(long lCount) {
  fs::copy_file(KeptMailbox(g_KeepDir.c_str(), Owner, lCount), g_MailDir / "bench.vp",
                fs::copy_options::overwrite_existing);
}

// The owner's mailbox of lCount generated messages listed whole, the view
// laid out and painted: the lines the list then holds.
LRESULT ListInstalledMailbox(benchmark::State &state, long lCount) {
  InstallMailbox(lCount);
  if (!RelistWholeMailbox()) state.SkipWithError("the list was not made");
  QCoreApplication::processEvents();
  return SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
}

// Each iteration one whole refresh as the timer's periodic one makes it,
// then the events it causes (the batch of rows shown to the view, its
// layout and one paint).
void RelistEachIteration(benchmark::State &state) {
  for (auto _ : state) {
    if (!RelistWholeMailbox()) state.SkipWithError("the list was not refreshed");
    QCoreApplication::processEvents();
  }
}

void BM_WindowRefresh(benchmark::State &state) {
  long lCount = state.range(0);
  InstallMailbox(lCount);
  RelistEachIteration(state);
  LRESULT nLines = SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0);
  if (nLines != lCount + 1) state.SkipWithError("the list does not hold one line per message");
  state.SetItemsProcessed(state.iterations() * lCount);
}
BENCHMARK(BM_WindowRefresh)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The refresh after one delivery, as the new-mail check makes it when the
// mailbox grew: the delivery (by the store's own call, through the
// delivering station's directory) is not timed; the refresh and the events
// it causes are, as in BM_WindowRefresh. Each refresh stands between two
// marks for scripts/bench.sh, which sums under strace the bytes read
// between them. The counters split the time: the refresh's call (the store
// and the list box's messages) and the events after it (the view's layout
// and paint), in ms per refresh.
void BM_WindowRefreshAfterDelivery(benchmark::State &state) {
  long lCount = state.range(0);
  LRESULT nBefore = ListInstalledMailbox(state, lCount);
  MessageStream stream(Owner, GEN_SEED + 1);
  std::string dir = g_DeliverDir.string();
  MAILBOXREF ref = {g_DeliverDir == g_MailDir ? NULL : dir.c_str(), Owner};
  QElapsedTimer piece;
  qint64 llListNs = 0, llEventsNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!DeliverGenerated(&stream, &ref)) state.SkipWithError(VPErrorText);
    access(REFRESH_BEGIN_MARK, F_OK);
    state.ResumeTiming();
    piece.start();
    if (!BrowseMessageList()) state.SkipWithError("the list was not refreshed");
    llListNs += piece.nsecsElapsed();
    piece.start();
    QCoreApplication::processEvents();
    llEventsNs += piece.nsecsElapsed();
    state.PauseTiming();
    access(REFRESH_END_MARK, F_OK);
    state.ResumeTiming();
  }
  if (SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0) != nBefore + (LRESULT)state.iterations())
    state.SkipWithError("the list does not hold one more line per delivery");
  double dIterations = (double)std::max<int64_t>(1, (int64_t)state.iterations());
  state.counters["list_ms"] = (double)llListNs / 1e6 / dIterations;
  state.counters["events_ms"] = (double)llEventsNs / 1e6 / dIterations;
}
BENCHMARK(BM_WindowRefreshAfterDelivery)->Arg(100000)->Arg(1000000)->Iterations(50)->Unit(benchmark::kMillisecond);

// The find bar's field takes lpTyped as typing leaves it, and the list
// follows (the field's change notice, as the edit sends it).
void TypeIntoFindBar(const char *lpTyped) {
  SetWindowText(hWndFindField, lpTyped);
  SendMessage(hWndVeskMail, WM_COMMAND, IDC_FIND_FIELD, MAKELONG(0, EN_CHANGE));
  QCoreApplication::processEvents();
}

// The letters of one word typed into the find bar, keystroke by keystroke,
// over a list of the given size; the empty field again between runs (not
// timed). With only the first letter (range(1) == 1): the keystroke that
// asks every line, where later ones ask only the lines still showing.
void BM_FindKeystrokes(benchmark::State &state) {
  static const char *const TYPED[] = {"b", "bu", "bud", "budg", "budge", "budget"};
  long lCount = state.range(0);
  int nKeys = (int)state.range(1);
  ListInstalledMailbox(state, lCount);
  ShowFindBar();
  for (auto _ : state) {
    for (int i = 0; i < nKeys; i++) TypeIntoFindBar(TYPED[i]);
    state.PauseTiming();
    TypeIntoFindBar("");
    state.ResumeTiming();
  }
  CloseFindBar();
  state.SetItemsProcessed(state.iterations() * nKeys);
}
BENCHMARK(BM_FindKeystrokes)->Args({1000000, 1})->Args({1000000, 6})->Unit(benchmark::kMillisecond);

// A refresh while the find bar filters the list by a word that most lines
// hold ("b" of bob, budget, backup, before...): for the list's memory with
// the find bar in use (scripts/bench.sh measures the peak).
void BM_WindowRefreshFiltered(benchmark::State &state) {
  long lCount = state.range(0);
  InstallMailbox(lCount);
  ShowFindBar();
  TypeIntoFindBar("b");
  RelistEachIteration(state);
  state.counters["shown"] = (double)ShownMessageCount();
  CloseFindBar();
}
BENCHMARK(BM_WindowRefreshFiltered)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The new-mail check while nothing changes, after one refresh of the same
// mailbox: what the program pays every 2 seconds all day.
void BM_NewMailCheck(benchmark::State &state) {
  long lCount = state.range(0);
  LRESULT nBefore = ListInstalledMailbox(state, lCount);
  // Marks for scripts/bench.sh, which counts under strace the calls between them.
  access(CHECKS_BEGIN_MARK, F_OK);
  for (auto _ : state) CheckForNewMail();
  access(CHECKS_END_MARK, F_OK);
  if (SendMessage(hWndMsgList, LB_GETCOUNT, 0, 0) != nBefore) state.SkipWithError("an idle check changed the list");
}
BENCHMARK(BM_NewMailCheck)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Another station in a process of its own: it takes the owner's lock and
// keeps it renewed (every second, far inside the stale age) until it is
// told to stop, or this process ends. Returns its process id, -1 when none.
pid_t HoldLockElsewhere(void) {
  fs::path lock = g_MailDir / (std::string(Owner) + ".lck");
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) {
    FILE *lpLock = fopen(lock.c_str(), "wb");
    if (lpLock) {
      fwrite("other", 1, sizeof "other", lpLock);
      fclose(lpLock);
    }
    sleep(1);
  }
}

// The main window activated while another process holds the mailbox: the
// refresh that activation makes waits out the store's quick lock attempts.
// A 5 ms timer ticks meanwhile; the counter is the longest time between two
// of its ticks (or a tick and the refresh's start or end), the time the
// window could neither paint nor take input.
void BM_StallWhileAnotherStationHolds(benchmark::State &state) {
  const int TICK_MS = 5;
  InstallMailbox(1000);
  pid_t pidHolder = HoldLockElsewhere();
  if (pidHolder < 0) state.SkipWithError("no process to hold the lock");
  fs::path lock = g_MailDir / (std::string(Owner) + ".lck");
  while (!fs::exists(lock)) usleep(1000);
  QElapsedTimer sinceTick;
  qint64 llLongest = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] { llLongest = std::max(llLongest, sinceTick.restart()); });
  ticker.start(TICK_MS);
  for (auto _ : state) {
    sinceTick.start();
    SendMessage(hWndVeskMail, WM_ACTIVATE, WA_ACTIVE, 0);
    llLongest = std::max(llLongest, sinceTick.elapsed());
  }
  ticker.stop();
  kill(pidHolder, SIGKILL);
  waitpid(pidHolder, nullptr, 0);
  fs::remove(lock);
  state.counters["longest_stall_ms"] = (double)llLongest;
}
BENCHMARK(BM_StallWhileAnotherStationHolds)->Iterations(2)->Unit(benchmark::kMillisecond);

int RunBenchmarks(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
  if (hPrevInstance) return 1;
  WriteProfileString(PROFILE_SECTION, PROFILE_KEY_USER, Owner);
  WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, g_MailDir.c_str());
  if (!InitApplication(hInstance) || !InitInstance(hInstance, SW_SHOWNORMAL)) return 1;
  QCoreApplication::processEvents();
  benchmark::RunSpecifiedBenchmarks();
  DestroyWindow(hWndVeskMail);
  CleanUp();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char szRoot[] = "/tmp/vesk-bench-window-XXXXXX";
  if (!mkdtemp(szRoot)) return 1;
  g_Dir = szRoot;
  const char *lpKeep = getenv("VESK_BENCH_KEEP"), *lpMail = getenv("VESK_BENCH_MAIL_DIR");
  const char *lpDeliver = getenv("VESK_BENCH_DELIVER_DIR");
  g_KeepDir = lpKeep && *lpKeep ? fs::path(lpKeep) : g_Dir;
  g_MailDir = lpMail && *lpMail ? fs::path(lpMail) : g_Dir / "mail";
  g_DeliverDir = lpDeliver && *lpDeliver ? fs::path(lpDeliver) : g_MailDir;
  fs::create_directories(g_KeepDir);
  fs::create_directories(g_MailDir);
  fs::create_directory(g_Dir / "run");
  chmod((g_Dir / "run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (g_Dir / "run").c_str(), 1);
  setenv("VESKMAIL_PROFILE", (g_Dir / "win.ini").c_str(), 1);
  int iResult = PlatformMain(argc, argv, &VeskMailResources, RunBenchmarks);
  std::error_code ec;
  fs::remove_all(g_Dir, ec);
  return iResult;
}
