// Entry of the dialog tests: they run inside PlatformMain, where the
// program's WinMain would, on Qt's offscreen platform. Started with
// VESK_STATION set, the binary is one station of the two-station test and
// runs that station's script only.
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

#include <QString>
#include <QtGlobal>

#include "driver.h"
#include "stations.h"

HINSTANCE TestInstance = nullptr;
std::string TestRoot;

namespace {

int RunTests(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
  TestInstance = hInstance;
  if (hPrevInstance) {
    std::fprintf(stderr, "another process runs with the profile %s\n", ProfilePath());
    return 1;
  }
  return RUN_ALL_TESTS();
}

// The offscreen platform says on every dialog that it cannot raise it or
// grab the keyboard; what matters is printed as usual.
void QuietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // test discovery needs no display
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TZ", "UTC", 0);
  tzset();
  qInstallMessageHandler(QuietOffscreen);
  char szRoot[] = "/tmp/veskmail-dlg-XXXXXX";
  if (!mkdtemp(szRoot)) return 1;
  TestRoot = szRoot;
  std::string runtime = TestRoot + "/run";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const char *lpStation = getenv(STATION_SCRIPT_ENV);
  if (lpStation) {
    if (!RegisterStationScript(lpStation)) return 1;  // the profile and mail directory come from the parent
    GTEST_FLAG_SET(filter, STATION_SUITE ".*");
  } else {
    setenv("VESKMAIL_PROFILE", (TestRoot + "/instance.ini").c_str(), 1);
  }
  int iResult = PlatformMain(argc, argv, &VeskMailResources, RunTests);
  std::error_code ec;
  std::filesystem::remove_all(szRoot, ec);
  return iResult;
}
