// New mail within seconds: the check sees another process's delivery while
// the window stays in front, and a list that grew while the window is not
// the active one is told once by a desktop notification. The notification
// tests run on a private session bus (dbus-run-session), with a stand-in for
// the desktop's notification service in this process.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

// The desktop's notification service as far as the program uses it: it
// notes the summary and body of every notification it is asked to show.
class NotificationReceiver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<std::string> summaries;  // in the order they came
  std::vector<std::string> bodies;     // their bodies, in the same order

 public Q_SLOTS:
  uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
              const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout) {
    (void)appName, (void)replacesId, (void)icon, (void)actions, (void)hints, (void)timeout;
    summaries.push_back(summary.toStdString());
    bodies.push_back(body.toStdString());
    return (uint)summaries.size();
  }
};

namespace {

const int CHECK_WAIT_MS = 3 * NEWMAIL_CHECK_MS;  // a change shows at the next check, or the one after

// Runs the client as another station of alice's mailbox directory.
int OtherStation(const std::string &mail, const std::string &command) {
  std::string line = std::string("echo text | '") + VESKMAIL_CLI + "' --user carol --dir '" + mail + "' " + command +
                     " >/dev/null 2>&1";
  int iStatus = system(line.c_str());
  return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

}  // namespace

TEST_F(AppTest, DeliveryByAnotherProcessShowsWhileTheWindowStaysInFront) {
  SetUser("alice");
  StartProgram();
  SetActiveWindow(hWndVeskMail);
  ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == hWndVeskMail; }));
  ASSERT_EQ(ListLines().size(), 1u);
  ASSERT_EQ(OtherStation(mail, "send alice --title Lunch"), 0);
  EXPECT_TRUE(PumpUntil([] { return ListLines().size() == 2; }, CHECK_WAIT_MS)) << "seen by the check";
  EXPECT_EQ(WindowText(hWndStatus).substr(0, 18), "1 message, 1 new; ");
}

// A window that could not reach its mail directory (a share not mounted
// yet, a server down) keeps checking: the list shows within a check once
// the directory is back, and the status line tells what the last check
// found, also when the directory goes away after a good list and comes
// back with the mailbox unchanged.
TEST_F(AppTest, TheListFollowsTheMailDirectoryAwayAndBack) {
  const std::string away = dir + "/away";
  const std::string UNREACHABLE = "Mail directory " + mail + " cannot be reached: No such file or directory";
  auto Status = [] { return WindowText(hWndStatus); };
  ASSERT_EQ(rename(mail.c_str(), away.c_str()), 0);
  SetUser("alice");
  StartProgram();
  EXPECT_EQ(Status(), UNREACHABLE);
  ASSERT_EQ(rename(away.c_str(), mail.c_str()), 0);
  Deliver("alice", "bob", "Lunch", "at noon?");
  EXPECT_TRUE(PumpUntil([] { return ListLines().size() == 2; }, CHECK_WAIT_MS)) << Status();
  EXPECT_EQ(Status().substr(0, 18), "1 message, 1 new; ");

  ASSERT_EQ(rename(mail.c_str(), away.c_str()), 0);
  EXPECT_TRUE(PumpUntil([&] { return Status() == UNREACHABLE; }, CHECK_WAIT_MS)) << Status();
  EXPECT_EQ(ListLines().size(), 2u) << "the list stays as it was";
  ASSERT_EQ(rename(away.c_str(), mail.c_str()), 0);
  EXPECT_TRUE(PumpUntil([&] { return Status().substr(0, 18) == "1 message, 1 new; "; }, CHECK_WAIT_MS)) << Status();
}

// The mail directory's mount point without its share (an empty local
// directory of the same name) is not the directory set up: each check and
// refresh says so, and the list stays as it was, never emptied; with the
// share back the list is made again within a check.
TEST_F(AppTest, AnUnmountedShareIsToldAndNothingIsListedFromIt) {
  const std::string share = dir + "/share";
  const std::string NOT_SET_UP = "The mail directory " + mail + " is not the one set up (is the share mounted?)";
  auto Status = [] { return WindowText(hWndStatus); };
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  StartProgram();
  ASSERT_EQ(ListLines().size(), 2u) << Status();
  ASSERT_EQ(rename(mail.c_str(), share.c_str()), 0);
  ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);  // the bare mount point
  EXPECT_TRUE(PumpUntil([&] { return Status() == NOT_SET_UP; }, CHECK_WAIT_MS)) << Status();
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  EXPECT_EQ(Status(), NOT_SET_UP);
  EXPECT_EQ(ListLines().size(), 2u) << "nothing listed from the bare mount point";
  ASSERT_EQ(rmdir(mail.c_str()), 0);
  ASSERT_EQ(rename(share.c_str(), mail.c_str()), 0);
  EXPECT_TRUE(PumpUntil([&] { return Status().substr(0, 18) == "1 message, 1 new; "; }, CHECK_WAIT_MS)) << Status();
}

class NotifyTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!getenv("DBUS_SESSION_BUS_ADDRESS") || !bus.isConnected())
      GTEST_SKIP() << "no session bus: run under dbus-run-session";
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &receiver, QDBusConnection::ExportAllSlots));
  }
  void TearDown() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject("/org/freedesktop/Notifications");
    bus.unregisterService("org.freedesktop.Notifications");
    AppTest::TearDown();
  }
  // Another window of the desktop is the active one.
  void LookElsewhere() {
    other.show();
    other.activateWindow();
    ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() != hWndVeskMail; }));
  }
  // Waits for the list to reach nLines and the notifications to number n.
  void ExpectShown(size_t nLines, size_t nNotes) {
    EXPECT_TRUE(PumpUntil([&] { return ListLines().size() == nLines && receiver.summaries.size() >= nNotes; },
                          CHECK_WAIT_MS));
    PumpMessages();
    EXPECT_EQ(receiver.summaries.size(), nNotes);
  }

  NotificationReceiver receiver;
  QWidget other;
};

TEST_F(NotifyTest, ListThatGrewWhileAwayIsToldOnce) {
  SetUser("alice");
  Deliver("alice", "dave", "Before", "listed at start: not new mail");
  StartProgram();
  LookElsewhere();
  Deliver("alice", "bob", "Lunch on Friday", "at noon?");
  ExpectShown(3, 1);
  ASSERT_FALSE(receiver.summaries.empty());
  EXPECT_EQ(receiver.summaries[0], "New mail from bob: Lunch on Friday");

  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);  // a refresh with nothing new
  ExpectShown(3, 1);

  Deliver("alice", "carol", "One", "x");
  Deliver("alice", "erin", "Two", "x");
  ExpectShown(5, 2);
  if (receiver.summaries.size() == 2) {
    EXPECT_EQ(receiver.summaries[1], "2 new messages");
  }

  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_NOTIFY, "0"));
  Deliver("alice", "frank", "Quiet", "x");
  ExpectShown(6, 2);
}

// The summary is plain text to the service: markup characters stay as they
// are, control characters (a line break, an escape) come as blanks.
TEST_F(NotifyTest, ATitleReachesTheServiceWithoutControlCharacters) {
  SetUser("alice");
  StartProgram();
  LookElsewhere();
  Deliver("alice", "bob", "<b>&\n\x1b", "x");
  ExpectShown(2, 1);
  ASSERT_EQ(receiver.summaries.size(), 1u);
  EXPECT_EQ(receiver.summaries[0], "New mail from bob: <b>&  ");
  EXPECT_EQ(receiver.bodies[0], "");
}

TEST_F(NotifyTest, NothingIsToldWhileTheWindowIsInFront) {
  SetUser("alice");
  StartProgram();
  SetActiveWindow(hWndVeskMail);
  ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == hWndVeskMail; }));
  Deliver("alice", "bob", "Lunch", "x");
  ExpectShown(2, 0);
}

#include "test_newmail.moc"
