// Entry of the window tests: the tests run inside PlatformMain, where the
// program's WinMain would, on Qt's offscreen platform and in a folder of
// their own (profile, mail, and the runtime directory of the instance lock).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

#include <QString>
#include <QtGlobal>

#include "guitest.h"

HINSTANCE TestInstance = nullptr;
std::string TestRoot;
std::string InstanceProfile;
int ProgramExit = 0;

namespace {

// Qt's offscreen platform says for every window that it cannot do what only
// a real desktop does (size hints, raising); that says nothing about a test.
QtMessageHandler g_lpfnQtMessages = nullptr;

void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.startsWith("This plugin does not support")) return;
  g_lpfnQtMessages(type, context, message);
}

int RunTests(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
  TestInstance = hInstance;
  if (hPrevInstance) {
    std::fprintf(stderr, "another process runs as the instance of %s\n", InstanceProfile.c_str());
    return 1;
  }
  int iFailed = RUN_ALL_TESTS();
  return iFailed ? iFailed : ProgramExit;
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // test discovery needs no display
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TZ", "UTC", 0);
  tzset();
  char szRoot[] = "/tmp/veskmail-gui-XXXXXX";
  if (!mkdtemp(szRoot)) return 1;
  TestRoot = szRoot;
  std::string runtime = TestRoot + "/run";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  InstanceProfile = TestRoot + "/instance.ini";
  int iResult = 1;
  if (PrepareTestRun(&InstanceProfile)) {
    setenv("VESKMAIL_PROFILE", InstanceProfile.c_str(), 1);
    g_lpfnQtMessages = qInstallMessageHandler(QuietOffscreenNotes);
    iResult = PlatformMain(argc, argv, &VeskMailResources, RunTests);
  }
  std::error_code ec;
  std::filesystem::remove_all(szRoot, ec);
  return iResult;
}
