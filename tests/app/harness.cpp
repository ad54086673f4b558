// The window tests' harness: the answers to modal windows and the count of
// beeps.
#include "harness.h"

#include <QElapsedTimer>

#include <deque>

#include <sys/stat.h>

#include "platform/window_internal.h"

int Beeps = 0;

namespace {

std::deque<std::function<void(HWND)>> g_Actions;  // WhenModal actions still waiting
QElapsedTimer g_Waiting;                          // since the front action began to wait
std::vector<std::string> g_Strays;                // modal windows nobody waited for
BEEPPROC g_lpfnPrevBeep = nullptr;

void CountBeep(UINT) { Beeps++; }

void Answer(HWND hModal, bool bFresh) {
  if (bFresh) {
    if (g_Actions.empty()) {
      g_Strays.push_back(hModal->kind == WindowKind::MessageBox ? BoxText(hModal) : WindowText(hModal));
      return CloseModal(hModal);
    }
    std::function<void(HWND)> lpfnAct = std::move(g_Actions.front());
    g_Actions.pop_front();
    g_Waiting.restart();
    lpfnAct(hModal);
    return;
  }
  if (!g_Actions.empty() && g_Waiting.elapsed() > WAIT_LIMIT_MS) {
    ADD_FAILURE() << "a modal window the test waited for did not open";
    g_Actions.clear();
  }
}

}  // namespace

// The window tests run as the instance of the run's own profile.
bool PrepareTestRun(std::string *) { return true; }

void WhenModal(std::function<void(HWND)> lpfnAct) {
  if (g_Actions.empty()) g_Waiting.restart();
  g_Actions.push_back(std::move(lpfnAct));
}

void WindowTest::SetUp() {
  GuiTest::SetUp();
  Beeps = 0;
  g_lpfnPrevBeep = SetBeepHook(CountBeep);
  g_Actions.clear();
  g_Strays.clear();
  StartWatching(Answer);
}

void WindowTest::TearDown() {
  PumpMessages();
  EXPECT_TRUE(g_Actions.empty()) << "a modal window the test waited for did not open";
  for (const std::string &text : g_Strays) ADD_FAILURE() << "an unexpected modal window opened: " << text;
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
