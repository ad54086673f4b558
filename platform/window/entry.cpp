// The program entry of a windowed program: the check for a display, the Qt
// application, the message box, beep, wait box and pause hooks, the
// resources and the instance check around WinMain.
#include <QApplication>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// The variable's value, or nullptr when it is not set or empty.
const char *ValueOf(const char *lpName) {
  const char *lpValue = getenv(lpName);
  return lpValue && lpValue[0] ? lpValue : nullptr;
}

// --- the display check ---------------------------------------------------
// Qt aborts the program when no platform it tries can connect; the check
// before it finds out which display can be reached, so that the program can
// say which could not and why.

const char X_SOCKET_DIR[] = "/tmp/.X11-unix/X";  // + the display number: a local X server's socket
const char WAYLAND_DEFAULT_NAME[] = "wayland-0";  // the client library's name when WAYLAND_DISPLAY is not set

struct DisplayTry {
  bool bReached;        // it takes a connection
  std::string strWhat;  // "the Wayland display vesk-0 (no such socket)", for the line that says none does
};

// Why the Unix socket at path takes no connection, or nullptr when it takes
// one. A path that starts with a zero byte is one of Linux's abstract
// sockets. The socket does not block, so connecting is never interrupted:
// a listener that answers later (its queue full) counts as reached.
const char *SocketFault(const std::string &path) {
  struct stat st = {};
  bool bFile = path[0] != 0;
  if (bFile && stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such socket" : strerror(errno);
  if (bFile && !S_ISSOCK(st.st_mode)) return "not a socket";
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return "its path is too long";
  memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return strerror(errno);
  socklen_t cb = (socklen_t)(offsetof(sockaddr_un, sun_path) + path.size());
  int iResult = connect(fd, reinterpret_cast<const sockaddr *>(&addr), cb);
  int iError = errno;
  close(fd);
  if (iResult == 0 || iError == EAGAIN || iError == EINPROGRESS) return nullptr;
  if (iError == ECONNREFUSED) return "nothing listens on it";
  return iError == ENOENT ? "no such socket" : strerror(iError);
}

DisplayTry Reached(const std::string &what, const char *lpFault) {
  return DisplayTry{lpFault == nullptr, lpFault ? what + " (" + lpFault + ")" : what};
}

// The Wayland display lpName (nullptr: none named) as the client library
// finds it: an absolute path, or a name under XDG_RUNTIME_DIR. A
// connection the starter handed over (WAYLAND_SOCKET) is reached.
DisplayTry TryWayland(const char *lpName) {
  if (ValueOf("WAYLAND_SOCKET")) return DisplayTry{true, "the Wayland connection handed over"};
  if (!lpName) return DisplayTry{false, "a Wayland display"};
  std::string what = std::string("the Wayland display ") + lpName;
  if (lpName[0] == '/') return Reached(what, SocketFault(lpName));
  const char *lpRuntime = ValueOf("XDG_RUNTIME_DIR");
  if (!lpRuntime) return Reached(what, "XDG_RUNTIME_DIR is not set");
  return Reached(what, SocketFault(std::string(lpRuntime) + "/" + lpName));
}

// The X display lpDisplay (nullptr: none named): ":N" (or "unix:N", with a
// screen after a dot or not) is the local server's socket, tried as the X
// library does, in the abstract namespace first; a display on another host
// is left to Qt, which reaches it over the network.
DisplayTry TryX(const char *lpDisplay) {
  if (!lpDisplay) return DisplayTry{false, "an X display"};
  std::string what = std::string("the X display ") + lpDisplay;
  const char *lpColon = strrchr(lpDisplay, ':');
  if (!lpColon || !isdigit((unsigned char)lpColon[1])) return Reached(what, "not a display name");
  std::string host(lpDisplay, lpColon - lpDisplay);
  if (!host.empty() && host != "unix") return Reached(what, nullptr);
  std::string path = X_SOCKET_DIR + std::string(lpColon + 1, strspn(lpColon + 1, "0123456789"));
  if (!SocketFault(std::string(1, '\0') + path)) return Reached(what, nullptr);
  return Reached(what, SocketFault(path));
}

// The platforms Qt is told to try, ';' between them: -platform's argument
// (which Qt takes before QT_QPA_PLATFORM), else QT_QPA_PLATFORM; "" when
// neither names any.
std::string NamedPlatforms(int argc, char **argv) {
  for (int i = 1; i + 1 < argc; i++)
    if (strcmp(argv[i], "-platform") == 0 || strcmp(argv[i], "--platform") == 0) return argv[i + 1];
  const char *lpNamed = ValueOf("QT_QPA_PLATFORM");
  return lpNamed ? lpNamed : "";
}

// Whether the named platform (its options after a colon) may start: the
// Wayland and X ones when their display is reached, any other (offscreen,
// a frame buffer) as far as this check can tell. *lpFaults gets what was not
// reached, once.
bool PlatformReached(const std::string &platform, std::vector<std::string> *lpFaults) {
  std::string name = platform.substr(0, platform.find(':'));
  bool bWayland = name.rfind("wayland", 0) == 0;
  if (!bWayland && name != "xcb") return true;
  const char *lpWayland = ValueOf("WAYLAND_DISPLAY");
  DisplayTry display = bWayland ? TryWayland(lpWayland ? lpWayland : WAYLAND_DEFAULT_NAME) : TryX(ValueOf("DISPLAY"));
  if (!display.bReached && std::find(lpFaults->begin(), lpFaults->end(), display.strWhat) == lpFaults->end())
    lpFaults->push_back(display.strWhat);
  return display.bReached;
}

// The named platforms: "" when one of them may start, else what none reached.
std::string CheckNamedPlatforms(const std::string &named) {
  std::vector<std::string> faults;
  size_t iStart = 0;
  for (;;) {
    size_t iEnd = named.find(';', iStart);
    if (PlatformReached(named.substr(iStart, iEnd - iStart), &faults)) return "";
    if (iEnd == std::string::npos) break;
    iStart = iEnd + 1;
  }
  std::string line = "cannot reach " + faults[0];
  for (size_t i = 1; i < faults.size(); i++) line += " or " + faults[i];
  return line;
}

// No platform named: Qt tries X and Wayland, each whose variable is set,
// and starts on the first it reaches.
std::string CheckDisplays(void) {
  const char *lpWayland = ValueOf("WAYLAND_DISPLAY"), *lpX = ValueOf("DISPLAY");
  if (!lpWayland && !lpX) return "no graphical display: set WAYLAND_DISPLAY or DISPLAY, or run it under xvfb-run";
  DisplayTry wayland = TryWayland(lpWayland), x = TryX(lpX);
  if (wayland.bReached || x.bReached) return "";
  if (!lpWayland) return "cannot reach " + x.strWhat + " or " + wayland.strWhat;  // the one named first
  return "cannot reach " + wayland.strWhat + " or " + x.strWhat;
}

// "" when Qt has a platform to show windows on, else the line that says
// what could not be reached.
std::string CheckDisplay(int argc, char **argv) {
  std::string named = NamedPlatforms(argc, argv);
  return named.empty() ? CheckDisplays() : CheckNamedPlatforms(named);
}

// Qt's Wayland platform (6.4) can hang for good as the application goes:
// one of its two event threads may quit with a read of the connection
// prepared for it and never cancelled, and the other then waits for that
// read without end (a stop signal no longer ends the program either). By
// then everything of the program's own is done and its files are written
// (the profile as it changes), so on Wayland the process ends without
// taking the connection down; the compositor lets go of its windows as the
// socket closes.
[[noreturn]] void EndWithoutTeardown(int nResult) {
  fflush(nullptr);
  _exit(nResult);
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
  std::string strFault = CheckDisplay(argc, argv);
  if (!strFault.empty()) {
    fprintf(stderr, "%s: %s\n", ProgramName(argv[0]), strFault.c_str());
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
  if (OnWayland()) EndWithoutTeardown(nResult);
  return nResult;
}

HWND GetPrevInstanceWindow(HINSTANCE hPrevInstance) {
  return hPrevInstance == &g_PrevInstance ? PrevInstanceWindow() : nullptr;
}
