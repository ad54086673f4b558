// vesk_station: the station driver of the reliability tests. Each scenario
// forks processes that stand in for stations on one mail directory, then
// checks what the mailboxes hold against the stations' journals.
//
//   vesk_station many  [--dir D] [--dir D2] [--verify D] [--senders N] [--messages N]
//                      [--recipients N] [--pause MS] [--idle PERCENT] [--noise on|off] [--max-failed PERCENT]
//   vesk_station crash [--dir D] [--trials N] [--seconds S] [--seed N]
//   vesk_station race  [--dir D] [--dir D2] [--verify D] [--senders N] [--messages N] [--pause MS] [--wait on|off]
//                      (--senders racing processes, --messages locks each)
//   vesk_station breakers [--dir D] [--dir D2] [--verify D] [--senders N] [--messages ROUNDS]
//   vesk_station pause [--dir D] [--dir D2] [--verify D] [--senders N] [--messages N] [--hold SECONDS] [--stop-in delivery|delete]
//   vesk_station newmail [--dir WATCHER] [--dir OTHER] [--messages ROUNDS]
//   vesk_station skew --dir HOLDER --dir SENDERS [--verify D] [--senders N] [--messages N] [--hold SECONDS]
//                     (HOLDER: a mount that stamps files past the stale age off the senders' mount)
//
// Without --dir a fresh mail directory is made in the scratch directory.
// Exit status 0 when every check held, 1 when one failed, 2 for a usage error.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "breakers.h"
#include "crash.h"
#include "many.h"
#include "newmail.h"
#include "race.h"
#include "skew.h"

namespace {

int Usage(const char *lpWhy) {
  fprintf(stderr, "vesk_station: %s\n", lpWhy);
  fprintf(stderr,
          "usage: vesk_station many [--dir D] [--dir D2] [--verify D] [--senders N] [--messages N]\n"
          "                         [--recipients N] [--pause MS] [--idle PERCENT] [--noise on|off] [--max-failed PERCENT]\n"
          "       vesk_station crash [--dir D] [--trials N] [--seconds S] [--seed N]\n"
          "       vesk_station race [--dir D] [--dir D2] [--verify D] [--senders N] [--messages N] [--pause MS]\n"
          "                         [--wait on|off]\n"
          "       vesk_station breakers [--dir D] [--dir D2] [--verify D] [--senders N] [--messages ROUNDS]\n"
          "       vesk_station pause [--dir D] [--dir D2] [--verify D] [--senders N] [--messages N] [--hold SECONDS]\n"
          "                          [--stop-in delivery|delete]\n"
          "       vesk_station newmail [--dir WATCHER] [--dir OTHER] [--messages ROUNDS]\n"
          "       vesk_station skew --dir HOLDER --dir SENDERS [--verify D] [--senders N] [--messages N]\n"
          "                         [--hold SECONDS]\n");
  return 2;
}

bool TakeInt(const char *lpText, int *lpValue) {
  char *end;
  long v = strtol(lpText, &end, 10);
  if (!*lpText || *end || v < -1 || v > 1000000) return false;
  *lpValue = (int)v;
  return true;
}

// A scratch directory for journals, removed at exit unless the run failed.
std::string MakeWorkDir(void) {
  char tmpl[] = "/tmp/vesk-station-XXXXXX";
  if (!mkdtemp(tmpl)) return "";
  return tmpl;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage("no scenario");
  std::string scenario = argv[1];
  ManyOptions many;
  CrashOptions crash;
  BreakOptions breakers;
  bool raceWait = false;
  for (int i = 2; i < argc; i++) {
    std::string opt = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + opt).c_str());
    const char *v = argv[++i];
    bool ok = true;
    if (opt == "--dir") many.dirs.push_back(v), crash.dir = v;
    else if (opt == "--verify") many.verifyDir = v;
    else if (opt == "--senders") ok = TakeInt(v, &many.senders);
    else if (opt == "--messages") ok = TakeInt(v, &many.messages);
    else if (opt == "--recipients") ok = TakeInt(v, &many.recipients) && many.recipients >= 1 && many.recipients <= 26;
    else if (opt == "--pause") ok = TakeInt(v, &many.pauseMs);
    else if (opt == "--idle") ok = TakeInt(v, &many.idlePercent);
    else if (opt == "--noise") many.noise = strcmp(v, "on") == 0, ok = many.noise || strcmp(v, "off") == 0;
    else if (opt == "--max-failed") ok = TakeInt(v, &many.maxFailedPercent);
    else if (opt == "--trials") ok = TakeInt(v, &crash.trials);
    else if (opt == "--seconds") ok = TakeInt(v, &crash.seconds);
    else if (opt == "--seed") ok = TakeInt(v, &crash.seed);
    else if (opt == "--wait") raceWait = strcmp(v, "on") == 0, ok = raceWait || strcmp(v, "off") == 0;
    else if (opt == "--hold") ok = TakeInt(v, &breakers.holdSeconds);
    else if (opt == "--stop-in") breakers.stopInDelete = strcmp(v, "delete") == 0, ok = breakers.stopInDelete || strcmp(v, "delivery") == 0;
    else return Usage(("unknown option " + opt).c_str());
    if (!ok) return Usage(("bad value for " + opt).c_str());
  }
  if (many.senders < 1 || many.senders > 26) return Usage("--senders is 1 to 26");
  if (scenario == "skew" && many.dirs.size() < 2) return Usage("skew needs the holder's mount and the senders' (two --dir)");
  std::string work = MakeWorkDir();
  if (work.empty()) return Usage("cannot make a scratch directory");
  if (many.dirs.empty()) {  // a fresh mail directory of its own, inside the scratch directory
    many.dirs.push_back(work + "/mail");
    crash.dir = many.dirs[0];
    std::filesystem::create_directory(many.dirs[0]);
  }
  int result;
  if (scenario == "many") {
    if (many.verifyDir.empty()) many.verifyDir = many.dirs[0];
    many.work = work;
    result = RunManyStations(many);
  } else if (scenario == "race") {
    RaceOptions race;
    race.dirs = many.dirs;
    race.verifyDir = many.verifyDir.empty() ? many.dirs[0] : many.verifyDir;
    race.work = work;
    race.procs = many.senders;
    race.rounds = many.messages;
    race.pauseMs = many.pauseMs;
    race.wait = raceWait;
    result = RunLockRace(race);
  } else if (scenario == "breakers" || scenario == "pause" || scenario == "skew") {
    breakers.dirs = many.dirs;
    breakers.verifyDir = many.verifyDir.empty() ? many.dirs[0] : many.verifyDir;
    breakers.work = work;
    breakers.procs = many.senders;
    breakers.rounds = many.messages;
    if (scenario == "skew") result = RunSkewedHolder(breakers);
    else result = scenario == "breakers" ? RunBreakers(breakers) : RunPausedHolder(breakers);
  } else if (scenario == "newmail") {
    NewMailOptions nm;
    nm.dirs = many.dirs;
    nm.rounds = many.messages;
    result = RunNewMailCheck(nm);
  } else if (scenario == "crash") {
    crash.work = work;
    result = RunCrashTrials(crash);
  } else {
    return Usage(("unknown scenario " + scenario).c_str());
  }
  if (result == 0) std::filesystem::remove_all(work);
  else fprintf(stderr, "vesk_station: journals kept in %s\n", work.c_str());
  return result;
}
