// The window tests' harness: the person's steps for every test, and the
// count of beeps.
#include "harness.h"

#include <sys/stat.h>

int Beeps = 0;

namespace {

BEEPPROC g_lpfnPrevBeep = nullptr;

void CountBeep(UINT) { Beeps++; }

}  // namespace

// The window tests run as the instance of the run's own profile.
bool PrepareTestRun(std::string *) { return true; }

void WindowTest::SetUp() {
  GuiTest::SetUp();
  Beeps = 0;
  g_lpfnPrevBeep = SetBeepHook(CountBeep);
  StartPerson();
}

void WindowTest::TearDown() {
  RunSteps();
  StopPerson();
  SetBeepHook(g_lpfnPrevBeep);
  GuiTest::TearDown();
}

void AppTest::TearDown() {
  EndProgram();
  WindowTest::TearDown();
}

bool AppTest::Exists(const std::string &name) const {
  struct stat st;
  return stat((mail + "/" + name).c_str(), &st) == 0;
}
