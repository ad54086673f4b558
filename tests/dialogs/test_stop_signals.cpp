// Ctrl+C, kill and a logout end the window program as its close box does:
// a station, a process of its own, gets a real signal while it idles, while
// its Send dialog is open and while it waits for another station's lock; it
// ends with 128 + the signal and leaves nothing of its own in the mail
// directory.
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "driver.h"
#include "stations.h"

namespace {

const int STATION_LIMIT_MS = 60000;  // a station that has not got ready or ended by then will not
const char OTHER_HOLDER[] = "zed";   // the other station that holds alice's mailbox

#define LISTED_SUFFIX ".listed"  // the station's list is made: the other station may take the mailbox
#define HELD_SUFFIX ".held"      // the other station holds it now

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void Touch(const std::string &path) {
  FILE *lpFile = fopen(path.c_str(), "w");
  if (lpFile) fclose(lpFile);
}

// The station is where its parent waits for it: the file it was given says so.
void TellReady(void) { Touch(StationSave()); }

}  // namespace

// --- The stations' scripts -----------------------------------------------------

void WaitsIdle(void) {
  OnMainWindow([] { TellReady(); });
}

void WaitsInSend(void) {
  OnMainWindow([] { ChooseMenuItem('F', 'S'); });
  OnModal([](HWND) {
    Type("bob");
    Press(Qt::Key_Tab);
    Type("Typed");
    Press(Qt::Key_Tab);
    Type("a text the signal ends unsent");
    TellReady();
  });
}

// The draft of the message typed is kept while the dialog stays open.
void TypesADraft(void) {
  OnMainWindow([] { ChooseMenuItem('F', 'S'); });
  OnModal([](HWND) {
    Type("bob");
    Press(Qt::Key_Tab);
    Type("Lunch");
    Press(Qt::Key_Tab);
    Type("at noon?\nsee you");
    // Ready once the draft is on the disk: the Send dialog saves it every few seconds.
    static QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
      char szFolder[OFS_MAXPATHNAME];
      if (VPPrivateFolder(szFolder) && Exists(std::string(szFolder) + "/drafts.vp")) {
        poll.stop();
        TellReady();
      }
    });
    poll.start(100);
  });
}

// The list is made first; then the other station takes the mailbox, and
// opening the line waits for it.
void WaitsForALock(void) {
  WhenMainWindow("a message listed", [] { return ListLines().size() == 2; },
                 [] { Touch(StationSave() + LISTED_SUFFIX); });
  WhenMainWindow("the other station holding the mailbox", [] { return Exists(StationSave() + HELD_SUFFIX); },
                 [] { DoubleClickLine(0); });
  OnBox("waiting for alice's mailbox, locked by zed ", [](HWND) { TellReady(); });
}

// --- The signals -----------------------------------------------------------------

struct StopCase {
  const char *lpScript;  // what the station does when the signal comes
  int iSignal;           // the signal sent
  bool bOtherHolds;      // another station holds alice's mailbox meanwhile
};
void PrintTo(const StopCase &c, std::ostream *lpOut) { *lpOut << c.lpScript; }

class StopSignalTest : public GuiTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::set<std::string> MailFiles() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(mail)) names.insert(entry.path().filename());
    return names;
  }
};

TEST_P(StopSignalTest, TheStationEndsWithTheSignalsStatusAndLeavesNothingOfItsOwn) {
  const StopCase &c = GetParam();
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  const std::string ready = dir + "/ready";
  QProcess station;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VESKMAIL_PROFILE", QString::fromStdString(dir + "/win.ini"));
  env.insert(STATION_SCRIPT_ENV, c.lpScript);
  env.insert(STATION_MAIL_ENV, QString::fromStdString(mail));
  env.insert(STATION_SAVE_ENV, QString::fromStdString(ready));
  station.setProcessEnvironment(env);
  station.setProcessChannelMode(QProcess::MergedChannels);
  station.start(QCoreApplication::applicationFilePath(), QStringList());
  ASSERT_TRUE(station.waitForStarted());
  if (c.bOtherHolds) {
    EXPECT_TRUE(PumpUntil([&] { return Exists(ready + LISTED_SUFFIX); }, STATION_LIMIT_MS)) << "the list was not made";
    PlantLiveLock(mail + "/alice.lck", OTHER_HOLDER);
    Touch(ready + HELD_SUFFIX);
  }
  bool bReady = PumpUntil([&] { return Exists(ready) || station.state() != QProcess::Running; },
                          STATION_LIMIT_MS);
  EXPECT_TRUE(bReady && station.state() == QProcess::Running) << c.lpScript << " did not get ready";
  ASSERT_EQ(kill((pid_t)station.processId(), c.iSignal), 0);
  bool bEnded = PumpUntil([&] { return station.state() == QProcess::NotRunning; }, STATION_LIMIT_MS);
  if (!bEnded) {
    station.kill();
    station.waitForFinished();
  }
  std::string output = station.readAll().toStdString();
  ASSERT_TRUE(bEnded) << c.lpScript << " did not end:\n" << output;
  EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(station.exitCode(), 128 + c.iSignal) << output;
  std::set<std::string> expected = {SHARE_MARK_NAME, "alice.vp"};  // the directory's mark, left at its first use
  if (c.bOtherHolds) expected.insert("alice.lck");
  EXPECT_EQ(MailFiles(), expected) << "no lock, scratch or probe file of the station's own";
  if (c.bOtherHolds) {
    EXPECT_EQ(FileBytes(mail + "/alice.lck"), std::string(OTHER_HOLDER) + '\0') << "the other station's lock is its own";
  }
  EXPECT_EQ(ReadMailbox(mail, "bob").size(), 0u) << "nothing was sent";
  char szFolder[OFS_MAXPATHNAME];
  VPLoadUser();
  ASSERT_TRUE(VPPrivateFolder(szFolder)) << VPErrorText;
  std::vector<Record> drafts = ReadMailbox(szFolder, "drafts");
  if (std::string(c.lpScript) == "waits-in-send") {
    ASSERT_EQ(drafts.size(), 2u) << "the typed message kept as a draft";
    EXPECT_STREQ(drafts[0].msg.title, "Typed");
  } else {
    EXPECT_EQ(drafts.size(), 0u);
  }
  EXPECT_EQ(ReadMailbox(mail, "alice")[0].msg.state, STATE_NEW) << "nothing was read";
}

// A station killed (SIGKILL: no chance to save anything) in the middle of
// typing loses nothing: the next start offers the draft, which opens in the
// Send dialog as it was typed. A SIGTERM or SIGHUP keeps it too (the case
// above leaves the draft "Typed").
class KilledStationTest : public StationTest {};

TEST_F(KilledStationTest, AStationKilledWhileTypingOffersItsDraftAtTheNextStart) {
  SetUser("alice");
  MakeUsers({"bob"});
  const std::string ready = dir + "/ready";
  QProcess station;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VESKMAIL_PROFILE", QString::fromStdString(dir + "/win.ini"));
  env.insert(STATION_SCRIPT_ENV, "types-a-draft");
  env.insert(STATION_MAIL_ENV, QString::fromStdString(mail));
  env.insert(STATION_SAVE_ENV, QString::fromStdString(ready));
  station.setProcessEnvironment(env);
  station.setProcessChannelMode(QProcess::MergedChannels);
  station.start(QCoreApplication::applicationFilePath(), QStringList());
  ASSERT_TRUE(station.waitForStarted());
  bool bReady = PumpUntil([&] { return Exists(ready) || station.state() != QProcess::Running; }, STATION_LIMIT_MS);
  ASSERT_TRUE(bReady && station.state() == QProcess::Running) << station.readAll().toStdString();
  ASSERT_EQ(kill((pid_t)station.processId(), SIGKILL), 0);
  ASSERT_TRUE(PumpUntil([&] { return station.state() == QProcess::NotRunning; }, STATION_LIMIT_MS));
  EXPECT_EQ(station.exitStatus(), QProcess::CrashExit) << "killed";

  std::string to, title, text;
  OnBox("You have an unsent message to bob: \"Lunch\". Open it?", [](HWND hBox) { ClickBoxButton(hBox, IDYES); });
  OnDialog("Send Mail: Separate recipient(s) by spaces", [&](HWND hDlg) {
    to = ItemText(hDlg, IDC_SEND_TO);
    title = ItemText(hDlg, IDC_SEND_TITLE);
    text = ItemText(hDlg, IDC_SEND_TEXT);
    Click(hDlg, IDC_SEND_SEND);
  });
  StartProgram("alice");
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(to, "bob");
  EXPECT_EQ(title, "Lunch");
  EXPECT_EQ(text, "at noon?\r\nsee you");
  ASSERT_EQ(ReadMailbox(mail, "bob").size(), 1u) << "sent from the draft";
  char szFolder[OFS_MAXPATHNAME];
  ASSERT_TRUE(VPPrivateFolder(szFolder));
  EXPECT_FALSE(Exists(std::string(szFolder) + "/drafts.vp")) << "sent: the draft is gone";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(StopCase{"waits-idle", SIGHUP, false},
                                           StopCase{"waits-in-send", SIGTERM, false},
                                           StopCase{"waits-for-a-lock", SIGINT, true}),
                         [](const ::testing::TestParamInfo<StopCase> &info) {
                           std::string name = info.param.lpScript;
                           for (char &ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });
