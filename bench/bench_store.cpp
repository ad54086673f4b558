// In-process hot paths of the store: passing over records as the list does,
// reading them with their texts, formatting list lines, fetching the last
// message. The mailboxes come from the benchmark generator, in a scratch
// mail directory of this run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/mailgen.h"

namespace fs = std::filesystem;

namespace {

const char *const Owner = "bench";

// The scratch mail directory, with one mailbox per size asked for so far.
struct Scratch {
  fs::path dir;
  Scratch() {
    char tmpl[] = "/tmp/vesk-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VESKMAIL_PROFILE", (dir / "win.ini").c_str(), 1);
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, dir.c_str());
    lstrcpy(WhoIAm, Owner);
    hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  }
  ~Scratch() {
    GlobalFree(hMasterText);
    fs::remove_all(dir);
  }
  // The mailbox file of lCount messages (kept as "<count>.box", in
  // VESK_BENCH_KEEP across runs when that is set, and copied to the owner's
  // mailbox "bench.vp" on request).
  std::string Mailbox(long lCount) {
    const char *lpKeep = getenv("VESK_BENCH_KEEP");
    return KeptMailbox(lpKeep && *lpKeep ? lpKeep : dir.c_str(), Owner, lCount);
  }
  void Install(long lCount) {
    fs::copy_file(Mailbox(lCount), dir / "bench.vp", fs::copy_options::overwrite_existing);
  }
};

Scratch &TheScratch() {
  static Scratch s;
  return s;
}

void SetCounters(benchmark::State &state, long lRecords, const std::string &path) {
  state.SetItemsProcessed(state.iterations() * lRecords);
  state.SetBytesProcessed(state.iterations() * (int64_t)fs::file_size(path));
}

// The list's pass: every record read, no text copied anywhere.
void BM_PassOverRecords(benchmark::State &state) {
  std::string path = TheScratch().Mailbox(state.range(0));
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  for (auto _ : state) {
    HFILE h = OpenFile(path.c_str(), nullptr, OF_READ);
    RECORDWALK walk;
    VPWalkStart(&walk);
    while (VPWalkNext(h, &walk, &msg, nullptr, 0) == MSG_OK) {
    }
    _lclose(h);
    benchmark::DoNotOptimize(walk.lNumber);
  }
  SetCounters(state, state.range(0), path);
}
BENCHMARK(BM_PassOverRecords)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every record read with its text into the shared text buffer, as the
// delete's copy reads them.
void BM_ReadRecordsWithText(benchmark::State &state) {
  std::string path = TheScratch().Mailbox(state.range(0));
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  for (auto _ : state) {
    HFILE h = OpenFile(path.c_str(), nullptr, OF_READ);
    RECORDWALK walk;
    VPWalkStart(&walk);
    LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
    while (VPWalkNext(h, &walk, &msg, lpText, TEXT_BUFFER_SIZE) == MSG_OK) {
    }
    GlobalUnlock(hMasterText);
    _lclose(h);
    benchmark::DoNotOptimize(walk.lNumber);
  }
  SetCounters(state, state.range(0), path);
}
BENCHMARK(BM_ReadRecordsWithText)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One list line: the date and clock texts and the formatting. Arg 0 runs
// in the environment as given; arg 1 with TZ naming the zone file (as the
// command-line client does): without TZ the C library looks at
// /etc/localtime again at every conversion.
void BM_FormatListLine(benchmark::State &state) {
  const char *lpTz = getenv("TZ");
  std::string savedTz = lpTz ? lpTz : "";
  if (state.range(0)) setenv("TZ", ":/etc/localtime", 1);
  MessageStream stream(Owner);
  GenMessage gm[64];
  for (auto &m : gm) stream.Next(&m);
  char szLine[LIST_LINE_SIZE];
  size_t i = 0;
  for (auto _ : state) {
    int n = VPFormatListLine(szLine, (int)i + 1, &gm[i % 64].msg);
    benchmark::DoNotOptimize(n);
    i++;
  }
  state.SetItemsProcessed(state.iterations());
  if (lpTz) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
}
BENCHMARK(BM_FormatListLine)->ArgName("zone_named")->Arg(0)->Arg(1);

// The find bar's question of one list line: does its sender or title hold
// the word? Over a million lines of generated messages laid end to end, as
// the window holds them, with a first letter that most lines hold ("b") and
// a whole word that few do ("budget").
void BM_ListLineMatches(benchmark::State &state) {
  static const char *const WORDS[] = {"b", "budget"};
  const int LINES = 1000000;
  static std::string bytes;
  static std::vector<std::pair<size_t, int>> lines;
  if (lines.empty()) {
    MessageStream stream(Owner);
    for (int i = 0; i < LINES; i++) {
      GenMessage gm;
      stream.Next(&gm);
      char szLine[LIST_LINE_SIZE];
      int cb = VPFormatListLine(szLine, i + 1, &gm.msg);
      lines.emplace_back(bytes.size(), cb);
      bytes.append(szLine, (size_t)cb);
    }
  }
  static FINDQUERY query;
  VPMakeFindQuery(&query, WORDS[state.range(0)], 0);
  for (auto _ : state) {
    int nMatched = 0;
    for (const auto &line : lines) nMatched += VPListLineMatches(&query, bytes.data() + line.first, line.second);
    benchmark::DoNotOptimize(nMatched);
  }
  state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_ListLineMatches)->ArgName("budget")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The list as the command-line client makes it, short of printing: the pass
// and one formatted line per record.
void BM_ListLines(benchmark::State &state) {
  std::string path = TheScratch().Mailbox(state.range(0));
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  char szLine[LIST_LINE_SIZE];
  for (auto _ : state) {
    HFILE h = OpenFile(path.c_str(), nullptr, OF_READ);
    RECORDWALK walk;
    VPWalkStart(&walk);
    while (VPWalkNext(h, &walk, &msg, nullptr, 0) == MSG_OK)
      benchmark::DoNotOptimize(VPFormatListLine(szLine, (int)walk.lNumber, &msg));
    _lclose(h);
  }
  SetCounters(state, state.range(0), path);
}
BENCHMARK(BM_ListLines)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Fetching the last message: lock, pass over all before it, read it and mark
// it read, unlock.
void BM_FetchLast(benchmark::State &state) {
  long lCount = state.range(0);
  TheScratch().Install(lCount);
  for (auto _ : state) {
    if (!ReadMessage((LONG)lCount)) state.SkipWithError(VPErrorText);
  }
  SetCounters(state, lCount, TheScratch().Mailbox(lCount));
}
BENCHMARK(BM_FetchLast)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The store's part of the window's refresh after one delivery: the list
// taken up where it ended (the lock, a look at the file, its last record,
// the watched new messages' states, the new record), handed to callbacks
// that keep nothing; the delivery is not timed.
void BM_RefreshAfterDelivery(benchmark::State &state) {
  long lCount = state.range(0);
  TheScratch().Install(lCount);
  static LISTEND end;  // some 17 KB: kept off the stack
  RECORDWALK walk;
  static const LISTCALLS calls = {NULL, [](LONG, const MailMsg *, LPVOID) { return (BOOL)1; }, NULL, 0};
  MAILBOXREF own = {NULL, Owner};
  if (!VPListMailboxNoting(&own, &calls, NULL, &walk, &end)) state.SkipWithError(VPErrorText);
  MessageStream stream(Owner, GEN_SEED + 1);
  for (auto _ : state) {
    state.PauseTiming();
    if (!DeliverGenerated(&stream, &own)) state.SkipWithError(VPErrorText);
    state.ResumeTiming();
    if (!VPRefreshList(&own, &calls, &calls, [](LONG, LPVOID) {}, NULL, &walk, &end)) state.SkipWithError(VPErrorText);
  }
  if (end.lNumber != lCount + (LONG)state.iterations()) state.SkipWithError("the refresh missed a delivery");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshAfterDelivery)->Arg(100000)->Arg(1000000)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
