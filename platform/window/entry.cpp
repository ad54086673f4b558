// The program entry of a windowed program: the check for a display, the Qt
// application, the message box, beep, wait box and pause hooks, the
// resources and the instance check around WinMain.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/internal.h"

struct tagINSTANCE {
  int iNumber;  // 1: this program, 2: the instance that ran first
};

namespace {

tagINSTANCE g_ThisInstance{1};
tagINSTANCE g_PrevInstance{2};

std::string CommandLine(int argc, char **argv) {
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

bool IsSet(const char *lpName) {
  const char *lpValue = getenv(lpName);
  return lpValue && lpValue[0];
}

// Whether Qt has a platform to show windows on: a display named in the
// environment, or a platform plugin named by QT_QPA_PLATFORM or -platform
// (the tests' offscreen one). Without any, QApplication would abort.
bool HasDisplay(int argc, char **argv) {
  if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "-platform") == 0 || strcmp(argv[i], "--platform") == 0) return true;
  return false;
}

// The program's name as it was started, without its directory.
const char *ProgramName(const char *lpArgv0) {
  const char *lpSlash = lpArgv0 ? strrchr(lpArgv0, '/') : nullptr;
  return lpSlash ? lpSlash + 1 : lpArgv0 ? lpArgv0 : "";
}

}  // namespace

int PlatformMain(int argc, char **argv, const RESOURCES *lpRes, WINMAINPROC lpfnWinMain) {
  // Without TZ the C library looks at /etc/localtime anew for every time
  // text, two file lookups per list line; naming the file reads it once.
  setenv("TZ", ":/etc/localtime", 0);
  if (!HasDisplay(argc, argv)) {
    fprintf(stderr, "%s: no graphical display: set DISPLAY, or run it under xvfb-run\n", ProgramName(argv[0]));
    return NO_DISPLAY_EXIT;
  }
  static int s_argc;  // QApplication keeps a reference to it
  s_argc = argc;
  QApplication app(s_argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the program ends with WM_QUIT
  app.setDesktopFileName("veskmail");
  SetProgramResources(lpRes);
  QIcon icon = ProgramIcon();
  if (!icon.isNull()) app.setWindowIcon(icon);
  MESSAGEBOXPROC lpfnPrevBox = SetMessageBoxHook(QtMessageBox);
  BEEPPROC lpfnPrevBeep = SetBeepHook(QtBeep);
  WAITBOXPROC lpfnPrevWait = SetWaitBoxHook(QtWaitBox);
  PAUSEPROC lpfnPrevPause = SetPauseHook(QtPause);
  bool bAnotherRuns = InstanceStart();
  std::string strCommandLine = CommandLine(s_argc, argv);
  int nResult = lpfnWinMain(&g_ThisInstance, bAnotherRuns ? &g_PrevInstance : nullptr, strCommandLine.data(),
                            SW_SHOWNORMAL);
  InstanceStop();
  DestroyAllWindows();
  ResetMessageQueue();
  SetProgramResources(nullptr);
  SetMessageBoxHook(lpfnPrevBox);
  SetBeepHook(lpfnPrevBeep);
  SetWaitBoxHook(lpfnPrevWait);
  SetPauseHook(lpfnPrevPause);
  EndStopWatch();
  return nResult;
}

HWND GetPrevInstanceWindow(HINSTANCE hPrevInstance) {
  return hPrevInstance == &g_PrevInstance ? PrevInstanceWindow() : nullptr;
}
