// A run of one station: the script named in the environment becomes the
// run's only test, which starts the program through WinMain as the desktop
// would and lets the script's person use it until the main window closes.
// Without a script the binary runs the dialog tests.
#include "stations.h"

#include <cstdlib>
#include <cstring>

#include "driver.h"

namespace {

struct NamedScript {
  const char *lpName;     // as the parent names it
  STATIONSCRIPT lpfnRun;  // the person's steps
};

const NamedScript Scripts[] = {
    {"bob-sets-up", BobSetsUp},
    {"alice-sends", AliceSends},
    {"bob-reads", BobReads},
    {"screenshots", TakeScreenshots},
    {"every-dialog", PhotographEveryDialog},
    {"waits-idle", WaitsIdle},
    {"waits-in-send", WaitsInSend},
    {"waits-for-a-lock", WaitsForALock},
    {"types-a-draft", TypesADraft},
};

class StationRun : public ::testing::Test {
 public:
  explicit StationRun(STATIONSCRIPT lpfnScript) : m_lpfnScript(lpfnScript) {}
  void TestBody() override {
    StartPerson();
    m_lpfnScript();
    char szNoCommandLine[] = "";
    ProgramExit = WinMain(TestInstance, nullptr, szNoCommandLine, SW_SHOWNORMAL);
    EXPECT_EQ(ProgramExit, StopExitStatus()) << "0, or 128 + the stop signal that ended it";
    StopPerson();
    ExpectNothingLeft();
  }

 private:
  STATIONSCRIPT m_lpfnScript;
};

std::string Env(const char *lpName) {
  const char *lpValue = getenv(lpName);
  return lpValue ? lpValue : "";
}

}  // namespace

bool RegisterStationScript(const char *lpName) {
  for (const NamedScript &script : Scripts) {
    if (strcmp(script.lpName, lpName) != 0) continue;
    STATIONSCRIPT lpfnRun = script.lpfnRun;
    ::testing::RegisterTest(STATION_SUITE, lpName, nullptr, nullptr, __FILE__, __LINE__,
                            [lpfnRun]() -> ::testing::Test * { return new StationRun(lpfnRun); });
    return true;
  }
  fprintf(stderr, "no station script \"%s\"\n", lpName);
  return false;
}

// A station runs its script only, with the profile and mail directory the
// parent gave it.
bool PrepareTestRun(std::string *lpProfile) {
  const char *lpStation = getenv(STATION_SCRIPT_ENV);
  if (!lpStation) return true;
  if (!RegisterStationScript(lpStation)) return false;
  *lpProfile = Env("VESKMAIL_PROFILE");
  GTEST_FLAG_SET(filter, STATION_SUITE ".*");
  return true;
}

std::string StationMail(void) { return Env(STATION_MAIL_ENV); }
std::string StationSave(void) { return Env(STATION_SAVE_ENV); }
