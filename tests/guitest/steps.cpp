// The steps a test's person takes on the program's windows as they show:
// the one driver of modal windows for the window and dialog tests.
#include <QElapsedTimer>

#include <deque>

#include "guitest.h"

namespace {

const int RUN_WAIT_MS = 120000;   // bound of a whole run of steps

enum class StepKind { Dialog, Box, AnyModal, MainWindow };

struct Step {
  StepKind kind;                      // what it waits for
  std::string name;                   // the dialog's caption, how the box's text begins, what the main window shows
  std::function<void(HWND)> lpfnAct;  // what the person does then
  std::function<bool()> lpfnReady;    // main window: what must hold as well (NULL: nothing)
};

std::deque<Step> g_Steps;
QElapsedTimer g_Waiting;        // since the front step began to wait
bool g_bAborted = false;        // a step failed: everything is being closed

bool StepMatches(const Step &step, HWND hModal) {
  if (step.kind == StepKind::Dialog)
    return !IsMessageBox(hModal) && WindowText(hModal) == step.name;
  if (step.kind == StepKind::Box)
    return IsMessageBox(hModal) && BoxText(hModal).rfind(step.name, 0) == 0;
  return step.kind == StepKind::AnyModal;
}

void Abort(const std::string &why) {
  ADD_FAILURE() << why;
  g_bAborted = true;
  g_Steps.clear();
}

// Shown and active, so that it takes the person's keys.
bool MainWindowShown() {
  return IsWindow(hWndVeskMail) && IsWindowVisible(hWndVeskMail) && GetActiveWindow() == hWndVeskMail;
}

void RunFront(HWND hModal) {
  Step step = std::move(g_Steps.front());
  g_Steps.pop_front();
  g_Waiting.restart();
  step.lpfnAct(hModal);
}

void Watch(HWND hModal, bool bFresh) {
  if (g_bAborted) {
    if (hModal)
      CloseModal(hModal);
    else if (MainWindowShown())
      PostMessage(hWndVeskMail, WM_CLOSE, 0, 0);
    return;
  }
  if (hModal && !g_Steps.empty() && StepMatches(g_Steps.front(), hModal)) return RunFront(hModal);
  if (bFresh) {
    std::string expected = g_Steps.empty() ? "nothing" : "\"" + g_Steps.front().name + "\"";
    return Abort("the " + Describe(hModal) + " opened while the person waited for " + expected);
  }
  if (!hModal && !g_Steps.empty() && g_Steps.front().kind == StepKind::MainWindow && MainWindowShown() &&
      (!g_Steps.front().lpfnReady || g_Steps.front().lpfnReady()))
    return RunFront(nullptr);
  if (g_Waiting.elapsed() <= WAIT_LIMIT_MS) return;
  if (!g_Steps.empty())
    Abort("\"" + g_Steps.front().name + "\" did not come" + (hModal ? "; open: " + Describe(hModal) : ""));
  else if (hModal)
    Abort("the " + Describe(hModal) + " stayed open with nothing left to do");
}

void AddStep(StepKind kind, const std::string &name, std::function<void(HWND)> lpfnAct,
             std::function<bool()> lpfnReady = nullptr) {
  if (g_Steps.empty()) g_Waiting.restart();
  g_Steps.push_back(Step{kind, name, std::move(lpfnAct), std::move(lpfnReady)});
}

}  // namespace

void OnDialog(const std::string &caption, std::function<void(HWND)> lpfnAct) {
  AddStep(StepKind::Dialog, caption, std::move(lpfnAct));
}

void OnBox(const std::string &textStart, std::function<void(HWND)> lpfnAct) {
  AddStep(StepKind::Box, textStart, std::move(lpfnAct));
}

void OnModal(std::function<void(HWND)> lpfnAct) { AddStep(StepKind::AnyModal, "a modal window", std::move(lpfnAct)); }

void OnMainWindow(std::function<void()> lpfnAct) {
  AddStep(StepKind::MainWindow, "the main window", [lpfnAct](HWND) { lpfnAct(); });
}

void WhenMainWindow(const std::string &what, std::function<bool()> lpfnReady, std::function<void()> lpfnAct) {
  AddStep(StepKind::MainWindow, "the main window with " + what, [lpfnAct](HWND) { lpfnAct(); }, std::move(lpfnReady));
}

bool RunSteps() {
  if (!PumpUntil([] { return g_Steps.empty() && !GetModalWindow(); }, RUN_WAIT_MS)) {
    ADD_FAILURE() << "the steps did not end";
    return false;
  }
  return !g_bAborted;
}

void StartPerson() {
  g_Steps.clear();
  g_bAborted = false;
  g_Waiting.restart();
  StartWatching(Watch);
}

void StopPerson() {
  EXPECT_TRUE(g_Steps.empty()) << "steps were left";
  EXPECT_EQ(GetModalWindow(), nullptr) << "a modal window is still running";
  StopWatching();
}

