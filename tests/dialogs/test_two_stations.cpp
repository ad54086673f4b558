// A user's whole road over two stations, each a process of its own with its
// own profile, sharing one mail directory: bob and alice set up, alice sends
// to bob and carol, bob reads, forwards to dave, saves twice and deletes.
#include <QCoreApplication>
#include <QProcess>

#include <ctime>
#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "driver.h"
#include "stations.h"

namespace {

const char SETUP[] = "Vesk Mail Setup";
const char SEND[] = "Send Mail: Separate recipient(s) by spaces";
const char TITLE[] = "Lunch on Friday";
const char READ[] = "Message: 1 --> Lunch on Friday";
const char TYPED_TEXT[] = "Shall we meet at noon?\nThe usual place.";
// The zero is a real character here and size() counts it: 22 + 2 + 16 + 1 = 41, the textLen the
// test expects. Typed line ends are LF, stored ones CR LF.
const std::string STORED_TEXT = std::string("Shall we meet at noon?\r\nThe usual place.") + '\0';
const char END_LINE[] = "- End of Mail -";

// Built with the program's own formatting calls, so a comparison with it checks which time a
// dialog shows, not how a time is formatted.
std::string PostedText(LONG lTime) {
  char szTime[20], szDate[20];
  GetTimeString(szTime, lTime);
  GetDateString(szDate, lTime);
  return std::string(szTime) + "  " + szDate;
}

}  // namespace

// --- The stations' scripts -----------------------------------------------------

void BobSetsUp(void) {
  // A script only queues its steps; they act later, while messages are pumped, when this function
  // has returned. The lambdas must therefore hold no references to its locals.
  OnMainWindow([] {
    EXPECT_EQ(WindowText(hWndVeskMail), "Execute SetUp Menu Item before using");
    ChooseMenuItem('F', 'U');
  });
  OnDialog(SETUP, [](HWND) {
    Type("Bob");  // the name field has the focus and its "Not Set" is selected
    Press(Qt::Key_Tab);
    Type(StationMail());
    Press(Qt::Key_Return);
  });
  OnMainWindow([] {
    // Typed as "Bob", expected as "bob": the name is kept in lower case.
    EXPECT_EQ(WindowText(hWndVeskMail), "Vesk Mail -- User: bob");
    // An empty mailbox still gives one line, so n messages make n + 1 lines; BobReads counts on
    // that.
    EXPECT_EQ(ListLines(), std::vector<std::string>{END_LINE});
    CloseMainWindow();
  });
}

void AliceSends(void) {
  OnMainWindow([] { ChooseMenuItem('F', 'U'); });
  OnDialog(SETUP, [](HWND) {
    // This name has to be refused. If Setup took it, the box step below would wait out its 10
    // seconds and fail.
    Type("alice9");
    Press(Qt::Key_Tab);
    Type(StationMail());
    Press(Qt::Key_Return);
  });
  OnBox("Bad user name.", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  // Steps match a dialog by its caption alone, so this one runs as soon as Setup shows with the
  // box gone. TypeInto names the field by its id instead of relying on the focus.
  OnDialog(SETUP, [](HWND hDlg) {
    TypeInto(hDlg, IDC_SETUP_USER, "alice");
    Click(hDlg, IDOK);
  });
  OnMainWindow([] {
    EXPECT_EQ(WindowText(hWndVeskMail), "Vesk Mail -- User: alice");
    ChooseMenuItem('F', 'S');
  });
  OnDialog(SEND, [](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TIME), PostedText(lCurrentTime));
    Type("bob, carol");  // the focus starts in the recipients
    Press(Qt::Key_Tab);
    Type(TITLE);
    Press(Qt::Key_Tab);
    Type(TYPED_TEXT);
    Press(Qt::Key_S, Qt::AltModifier);  // "&Send"
  });
  // bob set up, and so has a mailbox; carol has not set up yet.
  OnBox("carol has no mailbox in the mail directory yet. Send anyway?", [](HWND hBox) { ClickBoxButton(hBox, IDYES); });
  OnMainWindow([] { CloseMainWindow(); });
}

void BobReads(void) {
  WhenMainWindow("alice's message listed as new", [] { return ListLines().size() == 2; }, [] {
    EXPECT_EQ(ListLines()[0].substr(0, 14), "N  1.  alice  ");
    // sizeof TITLE counts the terminating zero, which makes room for the tab: 15 + 1 = 16
    // characters from the end.
    EXPECT_EQ(ListLines()[0].substr(ListLines()[0].size() - sizeof TITLE), std::string("\t") + TITLE);
    DoubleClickLine(0);
  });
  OnDialog(READ, [](HWND hDlg) {
    std::vector<Record> records = ReadMailbox(StationMail(), "bob");
    // A failed ASSERT leaves only this lambda. The dialog then stays open, and the next step,
    // which needs the main window with nothing modal, fails after 10 seconds.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ItemText(hDlg, IDC_READ_FROM), "alice");
    EXPECT_EQ(ItemText(hDlg, IDC_READ_TIME), PostedText(records[0].msg.sendTime));
    // The control's text comes without the closing zero that the stored text carries, so one is
    // added for the comparison.
    EXPECT_EQ(ItemText(hDlg, IDC_READ_TEXT) + '\0', STORED_TEXT);
    Click(hDlg, IDCANCEL);  // "&Close"
  });
  WhenMainWindow("the message listed as read", [] { return ListLines()[0].substr(0, 6) == "R  1. "; },
                 [] { DoubleClickLine(0); });
  // From here to the delete no main-window step comes between, so the reading dialog has to be
  // there again after each smaller dialog closes.
  OnDialog(READ, [](HWND hDlg) { Click(hDlg, IDC_READ_FORWARD); });
  OnDialog("Forward To:", [](HWND) {
    Type("dave");
    Press(Qt::Key_Return);  // OK is the default button
  });
  OnBox("dave has no mailbox in the mail directory yet. Send anyway?", [](HWND hBox) { ClickBoxButton(hBox, IDYES); });
  // No box step belongs to this first save: the file does not exist yet, and a question would fail
  // the run as an unexpected modal window.
  OnDialog(READ, [](HWND hDlg) { Click(hDlg, IDC_READ_SAVE); });
  OnDialog("Save As Text File:", [](HWND) {
    Type(StationSave());
    Press(Qt::Key_Return);
  });
  OnDialog(READ, [](HWND hDlg) { Click(hDlg, IDC_READ_SAVE); });
  OnDialog("Save As Text File:", [](HWND) {
    Type(StationSave());
    Press(Qt::Key_Return);
  });
  OnBox("File exists, overwrite?", [](HWND hBox) {
    EXPECT_EQ(WindowText(hBox), "Vesk Net Mail");
    ClickBoxButton(hBox, IDOK);
  });
  // No confirmation is expected either; the next step needs the main window with the end line
  // alone.
  OnDialog(READ, [](HWND hDlg) { Click(hDlg, IDC_READ_DELETE); });
  WhenMainWindow("the message gone", [] { return ListLines().size() == 1; }, [] { CloseMainWindow(); });
}

// --- The two stations --------------------------------------------------------

class TwoStationsTest : public ::testing::Test {
 protected:
  // mkdtemp writes over the X's in place, so it needs the string's own buffer. saved gets a path
  // but no file, which the first save in BobReads depends on.
  void SetUp() override {
    std::string tmpl = TestRoot + "/stations-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    mail = dir + "/mail";
    saved = dir + "/saved.txt";
    ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Runs this binary as lpUser's station playing lpScript, as far as it ends.
  void RunStation(const char *lpScript, const char *lpUser) {
    // The call blocks until the child ends, so the stations run one after the other and each finds
    // the files the earlier ones left.
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the value copied from this process. With one file per user, bob's second run finds
    // the settings his first run stored, and BobReads needs no Setup steps.
    env.insert("VESKMAIL_PROFILE", QString::fromStdString(dir + "/" + lpUser + ".ini"));
    env.insert(STATION_SCRIPT_ENV, lpScript);
    env.insert(STATION_MAIL_ENV, QString::fromStdString(mail));
    env.insert(STATION_SAVE_ENV, QString::fromStdString(saved));
    station.setProcessEnvironment(env);
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.start(QCoreApplication::applicationFilePath(), QStringList());
    // Also false if the program could not be started. A station still running is killed when the
    // QProcess goes out of scope.
    ASSERT_TRUE(station.waitForFinished(120000)) << lpScript << " did not end";
    // An exit code has a meaning only after a normal exit, hence both checks.
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << lpScript;
    EXPECT_EQ(station.exitCode(), 0) << lpScript << ":\n" << station.readAll().toStdString();
  }

  // A set, because directory iteration has no fixed order.
  std::set<std::string> MailFiles() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(mail)) names.insert(entry.path().filename());
    return names;
  }

  std::string dir;    // the test's folder: the stations' profiles, the mail directory, the saved file
  std::string mail;   // the shared mail directory
  std::string saved;  // where bob saves the message
};

TEST_F(TwoStationsTest, AliceSendsBobReadsForwardsSavesAndDeletes) {
  RunStation("bob-sets-up", "bob");
  // Times are whole seconds, so both bounds are inclusive: a quick run may give the same value
  // three times.
  LONG lBefore = (LONG)time(nullptr);
  RunStation("alice-sends", "alice");
  LONG lAfter = (LONG)time(nullptr);

  std::vector<Record> bob = ReadMailbox(mail, "bob"), carol = ReadMailbox(mail, "carol");
  ASSERT_EQ(bob.size(), 1u);
  ASSERT_EQ(carol.size(), 1u);
  // Refers into the vector bob, which must stay unchanged: sent is used again after the mailbox
  // file itself has been emptied.
  const MailMsg &sent = bob[0].msg;
  EXPECT_EQ(sent.version, MAILMSG_VERSION);
  EXPECT_STREQ(sent.sender, "alice");
  EXPECT_STREQ(sent.recipient, "bob");
  EXPECT_STREQ(sent.title, TITLE);
  EXPECT_EQ(sent.state, STATE_NEW);
  EXPECT_GE(sent.sendTime, lBefore);
  EXPECT_LE(sent.sendTime, lAfter);
  EXPECT_EQ(bob[0].text, STORED_TEXT);
  EXPECT_EQ(sent.textLen, (LONG)STORED_TEXT.size());
  EXPECT_STREQ(carol[0].msg.recipient, "carol");
  EXPECT_EQ(carol[0].msg.sendTime, sent.sendTime) << "the copies differ in the recipient only";
  EXPECT_STREQ(carol[0].msg.title, TITLE);
  EXPECT_EQ(carol[0].text, STORED_TEXT);

  RunStation("bob-reads", "bob");
  std::vector<Record> dave = ReadMailbox(mail, "dave");
  ASSERT_EQ(dave.size(), 1u);
  EXPECT_STREQ(dave[0].msg.sender, "alice") << "forwarded as it was received";
  EXPECT_STREQ(dave[0].msg.recipient, "dave");
  EXPECT_STREQ(dave[0].msg.title, TITLE);
  EXPECT_EQ(dave[0].msg.sendTime, sent.sendTime);
  EXPECT_EQ(dave[0].msg.state, STATE_NEW) << "new for dave";
  EXPECT_EQ(dave[0].text, STORED_TEXT);
  // 22 + 1 + 16 = 39 bytes against 41 stored. One copy of the text also shows that the second save
  // replaced the first.
  EXPECT_EQ(FileBytes(saved), "Shall we meet at noon?\nThe usual place.") << "a text file: no zero, LF line ends";
  EXPECT_TRUE(ReadMailbox(mail, "bob").empty()) << "deleted";
  // bob.vp remains without a message in it; carol.vp and dave.vp exist although neither user ran
  // Setup.
  EXPECT_EQ(MailFiles(), (std::set<std::string>{SHARE_MARK_NAME, "alice.vp", "bob.vp", "carol.vp", "dave.vp"}))
      << "no lock or probe file left; the directory's mark";
}
