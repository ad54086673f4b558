// The Send dialog: one copy per name on the recipient line, stamped when the
// dialog opened; failures named after the loop, a declined lock question
// not; a list refresh during the loop changes nothing that is sent; the
// fields stop at their limits.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "driver.h"

namespace {

const char SEND[] = "Send Mail: Separate recipient(s) by spaces";

// Opens the Send dialog from the menu, as a person does.
void OpenSend() {
  OnMainWindow([] { ChooseMenuItem('F', 'S'); });
}

// Fills the dialog by typing, from the recipients on.
void Compose(const std::string &recipients, const std::string &title, const std::string &text) {
  Type(recipients);
  Press(Qt::Key_Tab);
  Type(title);
  Press(Qt::Key_Tab);
  Type(text);
}

}  // namespace

struct RecipientCase {
  const char *lpLabel;                       // the case's name in the test list
  const char *lpLine;                        // the recipient line typed
  std::map<std::string, size_t> delivered;   // mailbox -> copies it gets
};
void PrintTo(const RecipientCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

class SendRecipientsTest : public StationTest, public ::testing::WithParamInterface<RecipientCase> {};

TEST_P(SendRecipientsTest, DeliversOneCopyPerNameStampedWhenTheDialogOpened) {
  StartProgram("alice");
  LONG lOpened = 0;
  OpenSend();
  OnDialog(SEND, [&](HWND hDlg) {
    lOpened = lCurrentTime;
    char szTime[20], szDate[20];
    GetTimeString(szTime, lOpened);
    GetDateString(szDate, lOpened);
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TIME), std::string(szTime) + "  " + szDate);
    Compose(GetParam().lpLine, "Minutes", "Line one\nLine two");
    Click(hDlg, IDC_SEND_SEND);
  });
  ASSERT_TRUE(RunSteps());
  size_t nFiles = 0;
  for (const auto &[user, copies] : GetParam().delivered) {
    std::vector<Record> records = Mailbox(user.c_str());
    ASSERT_EQ(records.size(), copies) << user;
    for (const Record &r : records) {
      EXPECT_EQ(r.msg.version, MAILMSG_VERSION);
      EXPECT_STREQ(r.msg.sender, "alice");
      EXPECT_EQ(r.msg.recipient, user);
      EXPECT_STREQ(r.msg.title, "Minutes");
      EXPECT_EQ(r.msg.sendTime, lOpened);
      EXPECT_EQ(r.msg.state, STATE_NEW);
      EXPECT_EQ(r.text, std::string("Line one\r\nLine two") + '\0');
    }
    nFiles++;
  }
  size_t nInMail = 0;
  for (const auto &entry : std::filesystem::directory_iterator(mail)) nInMail += (bool)entry.is_regular_file();
  EXPECT_EQ(nInMail, nFiles) << "no other mailbox, no lock file";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SendRecipientsTest,
    ::testing::Values(RecipientCase{"two", "bob carol", {{"bob", 1}, {"carol", 1}}},
                      RecipientCase{"twice", "bob, bob", {{"bob", 2}}},
                      RecipientCase{"upper_case", "Bob;CAROL", {{"bob", 1}, {"carol", 1}}},
                      RecipientCase{"long_name", "bartholomew", {{"bartholo", 1}}},
                      RecipientCase{"empty", "", {}},
                      RecipientCase{"no_letters", "12 !? --", {}}));

TEST_F(StationTest, SendDeliversAnEmptyTextWithTextLenOne) {
  StartProgram("alice");
  OpenSend();
  OnDialog(SEND, [](HWND hDlg) {
    Compose("bob", "Nothing to add", "");
    Click(hDlg, IDC_SEND_SEND);
  });
  ASSERT_TRUE(RunSteps());
  std::vector<Record> records = Mailbox("bob");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].msg.textLen, 1);
  EXPECT_EQ(records[0].text, std::string(1, '\0'));
}

TEST_F(StationTest, SendTakesTheKeyboard) {
  StartProgram("alice");
  OpenSend();
  OnDialog(SEND, [&](HWND) {
    Type("bob");
    Press(Qt::Key_Tab);
    Type("Keys\n");  // Enter in a one-line field sends nothing
  });
  OnDialog(SEND, [&](HWND) {
    EXPECT_TRUE(Mailbox("bob").empty());
    Press(Qt::Key_S, Qt::AltModifier);
  });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(Mailbox("bob").size(), 1u) << "Alt+S is the Send button";
}

struct LimitCase {
  int iField;            // the edit
  const char *lpWhat;    // its name
  size_t iLimit;         // bytes it takes
};
void PrintTo(const LimitCase &c, std::ostream *lpOut) { *lpOut << c.lpWhat; }

class SendLimitTest : public StationTest, public ::testing::WithParamInterface<LimitCase> {};

// Typing stops at the field's limit, so what is sent is what was typed.
TEST_P(SendLimitTest, FieldStopsTakingKeysAtItsLimit) {
  const LimitCase &c = GetParam();
  StartProgram("alice");
  OpenSend();
  OnDialog(SEND, [&](HWND hDlg) {
    std::string filled(c.iLimit - 3, 'x');
    SetDlgItemText(hDlg, c.iField, filled.c_str());
    if (c.iField != IDC_SEND_TO) SetDlgItemText(hDlg, IDC_SEND_TO, "bob");
    Click(hDlg, c.iField);
    Press(Qt::Key_End, c.iField == IDC_SEND_TEXT ? Qt::ControlModifier : Qt::NoModifier);
    Type("abcdef");
    EXPECT_EQ(ItemText(hDlg, c.iField), filled + "abc") << c.lpWhat;
    Click(hDlg, IDC_SEND_SEND);
  });
  ASSERT_TRUE(RunSteps());
  if (c.iField == IDC_SEND_TO) return;  // 127 x's are no user anybody has; the mailbox is "xxxxxxxx"
  std::vector<Record> records = Mailbox("bob");
  ASSERT_EQ(records.size(), 1u);
  std::string typed = std::string(c.iLimit - 3, 'x') + "abc";
  if (c.iField == IDC_SEND_TITLE) {
    EXPECT_EQ(std::string(records[0].msg.title), typed);
  } else {
    EXPECT_EQ(records[0].text, typed + '\0');
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, SendLimitTest,
                         ::testing::Values(LimitCase{IDC_SEND_TO, "recipients", 127},
                                           LimitCase{IDC_SEND_TITLE, "title", 127},
                                           LimitCase{IDC_SEND_TEXT, "text", TEXT_BUFFER_SIZE - 1}));

// The lock question of a recipient's mailbox lets timer and activation
// messages through: a list refresh then runs in the middle of the loop. The
// recipients after it still get the message composed, and a declined
// question is no error.
struct ForceCase {
  int iAnswer;          // the answer to "Force an Unlock?"
  bool bCarolGetsIt;    // the locked recipient receives the message
};
void PrintTo(const ForceCase &c, std::ostream *lpOut) { *lpOut << (c.iAnswer == IDYES ? "yes" : "no"); }

class SendLockedTest : public StationTest, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(SendLockedTest, RefreshDuringTheLockQuestionChangesNothingThatIsSent) {
  StartProgram("alice");
  Deliver("alice", "erin", "In the mailbox", "a text the refresh passes over");
  PlantStaleLock(mail + "/carol.lck");  // a station that died holding carol's lock
  OpenSend();
  OnDialog(SEND, [](HWND hDlg) {
    Compose("bob carol dave", "Composed", "the composed text");
    Click(hDlg, IDC_SEND_SEND);
  });
  OnBox("File carol.VP is locked. Force an Unlock?", [&](HWND hBox) {
    Deliver("alice", "frank", "Another", "another text the refresh passes over");
    SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
    EXPECT_EQ(ListLines().size(), 3u) << "the refresh ran";
    ClickBoxButton(hBox, GetParam().iAnswer);
  });
  ASSERT_TRUE(RunSteps()) << "no error box for a declined question";
  for (const char *lpUser : {"bob", "carol", "dave"}) {
    std::vector<Record> records = Mailbox(lpUser);
    if (std::string(lpUser) == "carol" && !GetParam().bCarolGetsIt) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u) << lpUser;
    EXPECT_STREQ(records[0].msg.sender, "alice") << lpUser;
    EXPECT_STREQ(records[0].msg.title, "Composed") << lpUser;
    EXPECT_EQ(records[0].text, std::string("the composed text") + '\0') << lpUser;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SendLockedTest,
                         ::testing::Values(ForceCase{IDNO, false}, ForceCase{IDYES, true}));

TEST_F(StationTest, SendNamesTheRecipientsThatDidNotGetItAfterTheLoop) {
  StartProgram("alice");
  ASSERT_EQ(mkdir((mail + "/erin.vp").c_str(), 0700), 0);  // erin's mailbox cannot be opened
  OpenSend();
  OnDialog(SEND, [](HWND hDlg) {
    Compose("bob erin dave", "Minutes", "text");
    Click(hDlg, IDC_SEND_SEND);
  });
  OnBox("erin did not receive the message: ", [&](HWND hBox) {
    EXPECT_EQ(Mailbox("bob").size(), 1u) << "shown after the loop";
    EXPECT_EQ(Mailbox("dave").size(), 1u) << "shown after the loop";
    EXPECT_EQ(BoxText(hBox).find('\n'), std::string::npos) << "one line for one recipient";
    EXPECT_EQ(WindowText(GetParent(hBox)), SEND) << "owned by the dialog";
    ClickBoxButton(hBox, IDOK);
  });
  ASSERT_TRUE(RunSteps());
}

// A recipient's mailbox that another station is using (its lock is fresh)
// is waited for in a box that says whose lock it is; nothing asks to break
// it, and Cancel gives up on that recipient alone.
TEST_F(StationTest, LiveLockIsWaitedForInABoxThatCancelEnds) {
  StartProgram("alice");
  FILE *lpLock = fopen((mail + "/carol.lck").c_str(), "wb");
  fwrite("zed", 1, 4, lpLock);  // a lock another station holds and keeps renewing
  fclose(lpLock);
  OpenSend();
  OnDialog(SEND, [](HWND hDlg) {
    Compose("bob carol", "Minutes", "text");
    Click(hDlg, IDC_SEND_SEND);
  });
  OnBox("waiting for carol's mailbox, locked by zed since ", [&](HWND hBox) {
    EXPECT_EQ(Mailbox("bob").size(), 1u) << "bob was served before the wait";
    ClickBoxButton(hBox, IDCANCEL);
  });
  OnBox("carol did not receive the message: mailbox carol.vp stayed locked: locked by zed",
        [&](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  ASSERT_TRUE(RunSteps());
  EXPECT_TRUE(Mailbox("carol").empty());
  EXPECT_EQ(access((mail + "/carol.lck").c_str(), F_OK), 0) << "a live lock is never broken";
}

// A title with a control character in it (pasted: a tab) would break the
// one-line list: Send refuses it and keeps the dialog and all that was typed.
TEST_F(StationTest, TitleWithATabIsRefusedAndTheDialogStays) {
  StartProgram("alice");
  OpenSend();
  OnDialog(SEND, [](HWND hDlg) {
    Compose("bob", "", "the text");
    SetDlgItemText(hDlg, IDC_SEND_TITLE, "two\tparts");  // as a paste puts it there
    Click(hDlg, IDC_SEND_SEND);
  });
  OnBox("The title holds a tab or a line break; a title is one line.", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  OnDialog(SEND, [](HWND hDlg) {
    char szText[64];
    GetDlgItemText(hDlg, IDC_SEND_TEXT, szText, sizeof szText);
    EXPECT_STREQ(szText, "the text") << "what was typed stays";
    CloseModal(hDlg);
  });
  ASSERT_TRUE(RunSteps());
  EXPECT_TRUE(Mailbox("bob").empty());
}
