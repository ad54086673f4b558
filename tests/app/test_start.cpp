// How the program starts: without a display it says so and stops, with a
// platform named it runs (here: hands over to this process's instance), the
// client needs no display; and its windows' icon has a picture for each size
// of the icon theme.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QWidget>

#include "harness.h"

namespace {

const int PROCESS_LIMIT_MS = 30000;  // a start that has not ended by then never will
const char NO_DISPLAY_LINE[] = "veskmail: no graphical display: set DISPLAY, or run it under xvfb-run\n";
const char *const DISPLAY_VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

struct Started {
  int iExit;           // exit status, -1 if it crashed or did not end
  std::string errors;  // what it wrote on stderr
};

typedef std::vector<std::pair<const char *, const char *>> Variables;  // name and value ("": set empty)

// Runs lpProgram with args in this process's environment less the display
// variables, plus those of set.
Started RunWithoutDisplay(const char *lpProgram, const QStringList &args, const Variables &set) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *lpName : DISPLAY_VARIABLES) env.remove(lpName);
  for (const auto &variable : set) env.insert(variable.first, variable.second);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(lpProgram, args);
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

}  // namespace

struct DisplayCase {
  const char *lpName;     // for the test's name
  QStringList args;       // the program's arguments
  Variables environment;  // set besides the instance's profile
  int iExit;              // what it exits with
  bool bSaysNoDisplay;    // its stderr is the one line
};
void PrintTo(const DisplayCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class DisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// A program that finds a platform runs as the second instance of this
// process's profile: it hands over and ends with 0, without a window.
TEST_P(DisplayTest, WithoutADisplayTheProgramSaysSoInOneLine) {
  const DisplayCase &c = GetParam();
  Variables set = c.environment;
  set.push_back({"VESKMAIL_PROFILE", InstanceProfile.c_str()});
  Started run = RunWithoutDisplay(VESKMAIL_BINARY, c.args, set);
  EXPECT_EQ(run.iExit, c.iExit) << run.errors;
  if (c.bSaysNoDisplay) {
    EXPECT_EQ(run.errors, NO_DISPLAY_LINE);
  } else {
    EXPECT_EQ(run.errors.find("no graphical display"), std::string::npos) << run.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DisplayTest,
    ::testing::Values(DisplayCase{"nothing_set", {}, {}, 1, true},
                      DisplayCase{"displays_set_empty", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 1, true},
                      DisplayCase{"platform_named", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, 0, false},
                      DisplayCase{"platform_argument", {"-platform", "offscreen"}, {}, 0, false}),
    [](const ::testing::TestParamInfo<DisplayCase> &info) { return std::string(info.param.lpName); });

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
