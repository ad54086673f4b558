// How the program starts: without a display it can reach it says which it
// could not reach and why, in one line, and stops; on a display it reaches
// (Wayland or X, the other one missing) or on a platform named it runs
// (here: hands over to this process's instance), the client needs no
// display; and its windows' icon has a picture for each size of the icon
// theme.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "harness.h"

namespace {

const int PROCESS_LIMIT_MS = 30000;  // a start that has not ended by then never will
const char NO_DISPLAY_LINE[] = "veskmail: no graphical display: set WAYLAND_DISPLAY or DISPLAY, or run it under xvfb-run\n";
const char *const DISPLAY_VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"};
const char FREE_X_DISPLAY[] = "@x";            // in a case: an X display no server serves
const char STALE_WAYLAND_NAME[] = "vesk-stale-0";  // a socket in the runtime directory nobody listens on
const char PLAIN_WAYLAND_NAME[] = "vesk-plain-0";  // a plain file in the runtime directory
const int FIRST_FREE_X_TRIED = 3917;           // far above the displays a desktop or xvfb-run takes
const int STOP_EXIT = 128 + SIGTERM;           // how the program ends on SIGTERM

struct Started {
  int iExit;           // exit status, -1 if it crashed or did not end
  std::string errors;  // what it wrote on stderr
};

typedef std::vector<std::pair<const char *, const char *>> Variables;  // name and value ("": set empty, NULL: unset)

// ":N" of the first display from FIRST_FREE_X_TRIED that has no server's socket.
std::string FreeXDisplay() {
  int n = FIRST_FREE_X_TRIED;
  while (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) n++;
  return ":" + std::to_string(n);
}

// text with FREE_X_DISPLAY replaced by the display FreeXDisplay names.
std::string Expand(const std::string &text) {
  std::string out = text;
  size_t i = out.find(FREE_X_DISPLAY);
  if (i != std::string::npos) out.replace(i, sizeof FREE_X_DISPLAY - 1, FreeXDisplay());
  return out;
}

// This process's environment less the display variables, plus those of set.
QProcessEnvironment EnvironmentWith(const Variables &set) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *lpName : DISPLAY_VARIABLES) env.remove(lpName);
  for (const auto &variable : set) {
    if (variable.second)
      env.insert(variable.first, QString::fromStdString(Expand(variable.second)));
    else
      env.remove(variable.first);
  }
  return env;
}

// Waits for the started process to end; kills it when it does not.
Started Finish(QProcess &process) {
  // A program that hands over asks this process, which answers while it pumps.
  bool bEnded = process.waitForStarted(PROCESS_LIMIT_MS) &&
                PumpUntil([&] { return process.state() == QProcess::NotRunning; }, PROCESS_LIMIT_MS);
  if (!bEnded) {
    process.kill();
    process.waitForFinished();
  }
  bool bNormal = bEnded && process.exitStatus() == QProcess::NormalExit;
  return Started{bNormal ? process.exitCode() : -1, process.readAllStandardError().toStdString()};
}

// Runs lpProgram with args in this process's environment less the display
// variables, plus those of set.
Started RunWithoutDisplay(const char *lpProgram, const QStringList &args, const Variables &set) {
  QProcess process;
  process.setProcessEnvironment(EnvironmentWith(set));
  process.start(lpProgram, args);
  return Finish(process);
}

std::string RuntimeDir() { return getenv("XDG_RUNTIME_DIR"); }

// In the runtime directory, the socket file of a display that has ended
// and a file that is no socket at all.
void MakeDeadDisplays() {
  std::string stale = RuntimeDir() + "/" + STALE_WAYLAND_NAME;
  if (access(stale.c_str(), F_OK) != 0) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(stale.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, stale.c_str(), stale.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0) << stale;
    close(fd);  // the file stays, nobody listens
  }
  QFile plain(QString::fromStdString(RuntimeDir() + "/" + PLAIN_WAYLAND_NAME));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
}

bool SaysNoDisplay(const std::string &errors) {
  return errors.find("cannot reach") != std::string::npos || errors.find("no graphical display") != std::string::npos;
}

}  // namespace

struct DisplayCase {
  const char *lpName;     // for the test's name
  QStringList args;       // the program's arguments
  Variables environment;  // set besides the instance's profile
  int iExit;              // what it exits with
  const char *lpLine;     // its stderr, the one line; NULL: it says nothing of a display
};
void PrintTo(const DisplayCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class DisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// A program that finds a platform runs as the second instance of this
// process's profile: it hands over and ends with 0, without a window. One
// that finds none says which display it could not reach, and why, never
// leaving it to Qt to abort.
TEST_P(DisplayTest, WithoutADisplayTheProgramSaysWhichInOneLine) {
  const DisplayCase &c = GetParam();
  MakeDeadDisplays();
  Variables set = c.environment;
  set.push_back({"VESKMAIL_PROFILE", InstanceProfile.c_str()});
  Started run = RunWithoutDisplay(VESKMAIL_BINARY, c.args, set);
  EXPECT_EQ(run.iExit, c.iExit) << run.errors;
  if (c.lpLine) {
    EXPECT_EQ(run.errors, Expand(c.lpLine));
  } else {
    EXPECT_FALSE(SaysNoDisplay(run.errors)) << run.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DisplayTest,
    ::testing::Values(
        DisplayCase{"nothing_set", {}, {}, 1, NO_DISPLAY_LINE},
        DisplayCase{"displays_set_empty", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 1, NO_DISPLAY_LINE},
        DisplayCase{"wayland_missing",
                    {},
                    {{"WAYLAND_DISPLAY", "vesk-0"}},
                    1,
                    "veskmail: cannot reach the Wayland display vesk-0 (no such socket) or an X display\n"},
        DisplayCase{"wayland_ended",
                    {},
                    {{"WAYLAND_DISPLAY", STALE_WAYLAND_NAME}},
                    1,
                    "veskmail: cannot reach the Wayland display vesk-stale-0 (nothing listens on it) or an X display\n"},
        DisplayCase{"wayland_no_socket",
                    {},
                    {{"WAYLAND_DISPLAY", PLAIN_WAYLAND_NAME}},
                    1,
                    "veskmail: cannot reach the Wayland display vesk-plain-0 (not a socket) or an X display\n"},
        DisplayCase{"wayland_without_runtime_dir",
                    {},
                    {{"WAYLAND_DISPLAY", "vesk-0"}, {"XDG_RUNTIME_DIR", nullptr}},
                    1,
                    "veskmail: cannot reach the Wayland display vesk-0 (XDG_RUNTIME_DIR is not set) or an X display\n"},
        DisplayCase{"x_missing",
                    {},
                    {{"DISPLAY", FREE_X_DISPLAY}},
                    1,
                    "veskmail: cannot reach the X display @x (no such socket) or a Wayland display\n"},
        DisplayCase{"x_no_display_name",
                    {},
                    {{"DISPLAY", "vesk"}},
                    1,
                    "veskmail: cannot reach the X display vesk (not a display name) or a Wayland display\n"},
        DisplayCase{"both_missing",
                    {},
                    {{"WAYLAND_DISPLAY", "vesk-0"}, {"DISPLAY", FREE_X_DISPLAY}},
                    1,
                    "veskmail: cannot reach the Wayland display vesk-0 (no such socket) or the X display @x (no such "
                    "socket)\n"},
        // Qt tries only the platforms named: the other display is not looked at.
        DisplayCase{"wayland_named_missing",
                    {},
                    {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "vesk-0"}},
                    1,
                    "veskmail: cannot reach the Wayland display vesk-0 (no such socket)\n"},
        DisplayCase{"wayland_named_unset",
                    {},
                    {{"QT_QPA_PLATFORM", "wayland"}},
                    1,
                    "veskmail: cannot reach the Wayland display wayland-0 (no such socket)\n"},
        DisplayCase{"both_named_missing",
                    {},
                    {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"WAYLAND_DISPLAY", "vesk-0"}, {"DISPLAY", FREE_X_DISPLAY}},
                    1,
                    "veskmail: cannot reach the Wayland display vesk-0 (no such socket) or the X display @x (no such "
                    "socket)\n"},
        DisplayCase{"platform_named", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, 0, nullptr},
        DisplayCase{"platform_argument", {"-platform", "offscreen"}, {}, 0, nullptr},
        DisplayCase{"platform_argument_before_variable",
                    {"-platform", "offscreen"},
                    {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "vesk-0"}},
                    0,
                    nullptr}),
    [](const ::testing::TestParamInfo<DisplayCase> &info) { return std::string(info.param.lpName); });

// A display server of a test's own, ended with it.
class DisplayServer {
 public:
  ~DisplayServer() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(PROCESS_LIMIT_MS)) m_process.kill();
  }
  // weston without a screen, on a socket of its own in runtime (a new
  // folder); the display is the socket's absolute path. False when weston
  // cannot run here.
  bool StartWayland(const std::string &runtime) {
    QString program = QStandardPaths::findExecutable("weston");
    if (program.isEmpty() || mkdir(runtime.c_str(), 0700) != 0) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    m_process.setProcessEnvironment(env);
    m_process.start(program, {"--backend=headless-backend.so", "--socket=vesk-test-0", "--no-config", "--idle-time=0"});
    m_display = runtime + "/vesk-test-0";
    return PumpUntil([&] { return access(m_display.c_str(), F_OK) == 0 || m_process.state() == QProcess::NotRunning; }) &&
           m_process.state() == QProcess::Running;
  }
  // Xvfb on the first display free; false when it cannot run here.
  bool StartX() {
    QString program = QStandardPaths::findExecutable("Xvfb");
    if (program.isEmpty()) return false;
    m_process.start(program, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    if (!PumpUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; })) return false;
    m_display = ":" + m_process.readLine().trimmed().toStdString();
    return m_process.state() == QProcess::Running && m_display.size() > 1;
  }
  const char *Display() const { return m_display.c_str(); }

 private:
  QProcess m_process;
  std::string m_display;  // what WAYLAND_DISPLAY or DISPLAY names it by
};

struct ReachedCase {
  const char *lpName;     // for the test's name
  bool bWayland;          // the server is weston (else Xvfb)
  Variables environment;  // besides the server's variable: the other display, missing
};
void PrintTo(const ReachedCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class ReachedDisplayTest : public ::testing::TestWithParam<ReachedCase> {};

// With one display reached and the other missing, the program gets past
// its check and runs on the one reached: a second start hands over to it,
// and it ends on SIGTERM as on a close.
TEST_P(ReachedDisplayTest, TheProgramRunsOnTheDisplayItReaches) {
  const ReachedCase &c = GetParam();
  std::string root = TestRoot + "/" + c.lpName;
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  DisplayServer server;
  bool bServed = c.bWayland ? server.StartWayland(root + "/run") : server.StartX();
  if (!bServed) GTEST_SKIP() << (c.bWayland ? "weston" : "Xvfb") << " cannot run here";
  std::string profile = root + "/veskmail.ini";
  Variables set = c.environment;
  set.push_back({c.bWayland ? "WAYLAND_DISPLAY" : "DISPLAY", server.Display()});
  set.push_back({"VESKMAIL_PROFILE", profile.c_str()});
  QDir runtime(QString::fromStdString(RuntimeDir()));
  auto Locks = [&] { return runtime.entryList({"veskmail-*.lock"}).size(); };
  qsizetype iLocksBefore = Locks();
  QProcess first;
  first.setProcessEnvironment(EnvironmentWith(set));
  first.start(VESKMAIL_BINARY, QStringList());
  ASSERT_TRUE(first.waitForStarted());
  EXPECT_TRUE(PumpUntil([&] { return Locks() > iLocksBefore || first.state() == QProcess::NotRunning; }));
  ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
  Started second = RunWithoutDisplay(VESKMAIL_BINARY, {}, set);
  EXPECT_EQ(second.iExit, 0) << second.errors;
  EXPECT_FALSE(SaysNoDisplay(second.errors)) << second.errors;
  kill((pid_t)first.processId(), SIGTERM);
  Started run = Finish(first);
  EXPECT_EQ(run.iExit, STOP_EXIT) << run.errors;
  EXPECT_FALSE(SaysNoDisplay(run.errors)) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ReachedDisplayTest,
    ::testing::Values(ReachedCase{"wayland_reached_x_missing", true, {{"DISPLAY", FREE_X_DISPLAY}}},
                      ReachedCase{"x_reached_wayland_missing", false, {{"WAYLAND_DISPLAY", "vesk-0"}}}),
    [](const ::testing::TestParamInfo<ReachedCase> &info) { return std::string(info.param.lpName); });

TEST(ClientStartTest, NeedsNoDisplay) {
  Started run = RunWithoutDisplay(VESKMAIL_CLI, {"--help"}, {});
  EXPECT_EQ(run.iExit, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
}

// The main window and the program carry the icon at each size of the
// icon theme: on a dense screen the window's icon is drawn from the picture
// of its size, not from the XPM enlarged.
TEST_F(AppTest, TheWindowsIconHasAPictureForEachSizeOfTheIconTheme) {
  StartProgram();
  QIcon icon = FrameOf(hWndVeskMail)->windowIcon();
  QList<QSize> sizes = icon.availableSizes();
  ASSERT_EQ(VeskMailIconImageCount, 6);
  for (int i = 0; i < VeskMailIconImageCount; i++) {
    QImage picture = QImage::fromData(VeskMailIconImages[i].lpPng, (int)VeskMailIconImages[i].cbPng, "PNG");
    ASSERT_FALSE(picture.isNull()) << i;
    EXPECT_TRUE(sizes.contains(picture.size())) << picture.width();
    // Twice as dense a screen draws an icon of half the size from it.
    QSize half = picture.size() / 2;
    QImage drawn = icon.pixmap(half, 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn.size(), picture.size()) << picture.width();
    // A pixmap keeps its colours premultiplied: the picture goes the same way.
    QImage expected = QPixmap::fromImage(picture).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(drawn == expected) << "drawn from the " << picture.width() << " picture itself";
  }
  EXPECT_EQ(QApplication::windowIcon().availableSizes(), sizes) << "the program's icon is the same";
}
