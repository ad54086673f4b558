// The Send dialog: one copy per name on the recipient line, stamped when the
// dialog opened; failures, a declined lock question included, named after
// the loop with the dialog kept open for them; names with no mailbox asked
// about; typing not thrown away unasked; a list refresh during the loop
// changes nothing that is sent; the fields stop at their limits, and a text
// too long for a message is refused whole, never cut.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>

#include <filesystem>
#include <map>

#include "driver.h"
#include "platform/system/seams.h"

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
  for (const auto &[user, copies] : GetParam().delivered) MakeUsers({user.c_str()});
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
  if (GetParam().delivered.empty()) {
    OnBox("No recipient.", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
    OnDialog(SEND, [](HWND hDlg) {
      EXPECT_EQ(ItemText(hDlg, IDC_SEND_TITLE), "Minutes") << "the dialog stays with what was typed";
      CloseModal(hDlg);
    });
  }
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
  MakeUsers({"bob"});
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
  MakeUsers({"bob"});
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
  MakeUsers({"bob", "xxxxxxxx"});  // 127 x's name "xxxxxxxx", cut to 8 letters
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
  if (c.iField == IDC_SEND_TO) return;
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
                                           LimitCase{IDC_SEND_TITLE, "title", 127}));

// The text takes all that is pasted; Send refuses a text longer than a
// message holds, counted as it is stored (UTF-8, line ends CR LF), says how
// long it is, and keeps it all. One that fits is sent whole.
struct PasteCase {
  const char *lpName;   // the case
  std::string pasted;   // what is pasted into the text ("\n" line ends)
  int iStoredBytes;     // its bytes as stored, without the zero
};
void PrintTo(const PasteCase &c, std::ostream *lpOut) { *lpOut << c.lpName; }

class SendPasteTest : public StationTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(SendPasteTest, TooLongATextIsRefusedWithItsLengthAndKeptWhole) {
  const PasteCase &c = GetParam();
  const bool bFits = c.iStoredBytes <= TEXT_BUFFER_SIZE - 1;
  StartProgram("alice");
  MakeUsers({"bob"});
  OpenSend();
  OnDialog(SEND, [&](HWND hDlg) {
    Compose("bob", "Pasted", "");
    QApplication::clipboard()->setText(QString::fromStdString(c.pasted));
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(GetWindowTextLength(GetDlgItem(hDlg, IDC_SEND_TEXT)), c.iStoredBytes) << "all of it was taken";
    Click(hDlg, IDC_SEND_SEND);
  });
  if (!bFits) {
    OnBox("The text is ", [&](HWND hBox) {
      EXPECT_EQ(BoxText(hBox), "The text is " + std::to_string(c.iStoredBytes) +
                                   " bytes; a message holds at most 16383 (line ends counted as CR LF). Nothing was "
                                   "sent.");
      ClickBoxButton(hBox, IDOK);
    });
    OnDialog(SEND, [&](HWND hDlg) {
      EXPECT_EQ(GetWindowTextLength(GetDlgItem(hDlg, IDC_SEND_TEXT)), c.iStoredBytes) << "nothing was cut";
      CloseModal(hDlg);
    });
  }
  ASSERT_TRUE(RunSteps());
  std::vector<Record> records = Mailbox("bob");
  ASSERT_EQ(records.size(), bFits ? 1u : 0u);
  if (bFits) {
    EXPECT_EQ(records[0].text.size(), (size_t)c.iStoredBytes + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SendPasteTest,
    ::testing::Values(PasteCase{"at_the_limit", std::string(16383, 'x'), 16383},
                      PasteCase{"far_over", std::string(20000, 'x'), 20000},
                      // 8191 two-byte letters and one line end: 16382 + 2 as stored.
                      PasteCase{"over_by_its_line_end", [] {
                                  std::string text;
                                  for (int i = 0; i < 8191; i++) text += "\xc3\xa9";
                                  return text + "\n";
                                }(), 16384}),
    [](const ::testing::TestParamInfo<PasteCase> &info) { return std::string(info.param.lpName); });

// The lock question of a recipient's mailbox lets timer and activation
// messages through: a list refresh asked for then waits for the delivery's
// end, and runs after it. The recipients after the question still get the
// message composed; a declined question keeps the dialog for that
// recipient, without an error box.
struct ForceCase {
  int iAnswer;          // the answer to "Force an Unlock?"
  bool bCarolGetsIt;    // the locked recipient receives the message
};
void PrintTo(const ForceCase &c, std::ostream *lpOut) { *lpOut << (c.iAnswer == IDYES ? "yes" : "no"); }

class SendLockedTest : public StationTest, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(SendLockedTest, RefreshDuringTheLockQuestionChangesNothingThatIsSent) {
  StartProgram("alice");
  MakeUsers({"bob", "carol", "dave"});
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
    EXPECT_EQ(ListLines().size(), 1u) << "no second store operation inside the delivery";
    ClickBoxButton(hBox, GetParam().iAnswer);
  });
  if (!GetParam().bCarolGetsIt) {
    // No is the user's own word: no error box, the line keeps carol alone.
    OnDialog(SEND, [](HWND hDlg) {
      EXPECT_EQ(ItemText(hDlg, IDC_SEND_TO), "carol") << "only the one who did not get it";
      EXPECT_EQ(ItemText(hDlg, IDC_SEND_TEXT), "the composed text");
      CloseModal(hDlg);
    });
  }
  ASSERT_TRUE(RunSteps());
  EXPECT_TRUE(PumpUntil([] { return ListLines().size() == 3; })) << "the refresh asked for ran after the delivery";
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
  MakeUsers({"bob", "dave"});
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
  OnDialog(SEND, [](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TO), "erin") << "the line keeps only who did not get it";
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TITLE), "Minutes");
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TEXT), "text");
    CloseModal(hDlg);
  });
  ASSERT_TRUE(RunSteps());
}

// A recipient's mailbox that another station is using (its lock is fresh)
// is waited for in a box over the dialog that says whose lock it is;
// nothing asks to break it, and Cancel gives up on that recipient alone.
TEST_F(StationTest, LiveLockIsWaitedForInABoxThatCancelEnds) {
  StartProgram("alice");
  MakeUsers({"bob", "carol"});
  PlantLiveLock(mail + "/carol.lck", "zed");  // a lock another station holds and keeps renewing
  OpenSend();
  HWND hSend = nullptr;
  OnDialog(SEND, [&](HWND hDlg) {
    hSend = hDlg;
    Compose("bob carol", "Minutes", "text");
    Click(hDlg, IDC_SEND_SEND);
  });
  OnBox("waiting for carol's mailbox, locked by zed (file of root's account) since ", [&](HWND hBox) {
    EXPECT_EQ(Mailbox("bob").size(), 1u) << "bob was served before the wait";
    ExpectCentredOver(hBox, hSend);
    ClickBoxButton(hBox, IDCANCEL);
  });
  // Cancel is the user's own word: no error box, the line keeps carol alone.
  OnDialog(SEND, [](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TO), "carol");
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TEXT), "text");
    CloseModal(hDlg);
  });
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

// A name with no mailbox is most often a typo or a name cut short: it is
// asked about once for all such names, and No sends to nobody.
struct NewMailboxCase {
  const char *lpLabel;    // the case's name
  const char *lpLine;     // the recipient line typed
  const char *lpQuestion; // the question asked
  int iAnswer;            // the answer
};
void PrintTo(const NewMailboxCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

class SendNewMailboxTest : public StationTest, public ::testing::WithParamInterface<NewMailboxCase> {};

TEST_P(SendNewMailboxTest, IsAskedOnceBeforeAnythingIsSent) {
  const NewMailboxCase &c = GetParam();
  StartProgram("alice");
  MakeUsers({"bob"});
  OpenSend();
  OnDialog(SEND, [&](HWND hDlg) {
    Compose(c.lpLine, "Minutes", "text");
    Click(hDlg, IDC_SEND_SEND);
  });
  OnBox(c.lpQuestion, [&](HWND hBox) {
    EXPECT_EQ(BoxText(hBox), c.lpQuestion);
    EXPECT_EQ(WindowText(hBox), "Vesk Mail");
    EXPECT_TRUE(Mailbox("bob").empty()) << "asked before the first delivery";
    ClickBoxButton(hBox, c.iAnswer);
  });
  if (c.iAnswer == IDNO) OnDialog(SEND, [](HWND hDlg) { CloseModal(hDlg); });
  ASSERT_TRUE(RunSteps());
  size_t nExpected = c.iAnswer == IDYES ? 1 : 0;
  EXPECT_EQ(Mailbox("bob").size(), nExpected);
  EXPECT_EQ(Mailbox("dave").size(), nExpected);
  EXPECT_EQ(access((mail + "/dave.vp").c_str(), F_OK) == 0, c.iAnswer == IDYES) << "No makes no mailbox";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SendNewMailboxTest,
    ::testing::Values(
        NewMailboxCase{"yes", "bob dave", "dave has no mailbox in the mail directory yet. Send anyway?", IDYES},
        NewMailboxCase{"no", "dave bob", "dave has no mailbox in the mail directory yet. Send anyway?", IDNO},
        NewMailboxCase{"several_once", "dave bob erin dave frank",
                       "dave, erin and frank have no mailbox in the mail directory yet. Send anyway?", IDNO}));

// Cancel, Escape or the close box on a typed message asks first; No keeps
// the dialog and all that was typed. An empty dialog closes at once.
struct DiscardCase {
  const char *lpLabel;   // the case's name
  const char *lpTitle;   // typed into the title
  const char *lpText;    // typed into the text
  bool bEscape;          // Escape instead of the Cancel button
  int iAnswer;           // the answer to the question; 0: none is asked
};
void PrintTo(const DiscardCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

class SendDiscardTest : public StationTest, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(SendDiscardTest, AsksBeforeThrowingTypingAway) {
  const DiscardCase &c = GetParam();
  StartProgram("alice");
  OpenSend();
  OnDialog(SEND, [&](HWND hDlg) {
    Compose("bob", c.lpTitle, c.lpText);
    if (c.bEscape) Press(Qt::Key_Escape);
    else Click(hDlg, IDCANCEL);
  });
  if (c.iAnswer) {
    OnBox("Discard the message you typed?", [&](HWND hBox) {
      EXPECT_EQ(WindowText(hBox), "Vesk Mail");
      ClickBoxButton(hBox, c.iAnswer);
    });
  }
  if (c.iAnswer == IDNO) {
    OnDialog(SEND, [&](HWND hDlg) {
      EXPECT_EQ(ItemText(hDlg, IDC_SEND_TITLE), c.lpTitle);
      EXPECT_EQ(ItemText(hDlg, IDC_SEND_TEXT), c.lpText);
      CloseModal(hDlg);
    });
  }
  ASSERT_TRUE(RunSteps());
  EXPECT_TRUE(Mailbox("bob").empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, SendDiscardTest,
                         ::testing::Values(DiscardCase{"nothing_typed", "", "", false, 0},
                                           DiscardCase{"title_no", "Minutes", "", false, IDNO},
                                           DiscardCase{"text_escape_no", "", "the text", true, IDNO},
                                           DiscardCase{"both_yes", "Minutes", "the text", false, IDYES}));

// A delivery that is made, though the mailbox's close then fails, is told
// as made, with the warning: the dialog closes, and the message is there
// once (a "not delivered" would have the user send it a second time).
TEST_F(StationTest, ADeliveryMadeWhoseCloseFailedIsToldAsAWarning) {
  static int bobFd;
  bobFd = -1;
  StartProgram("alice");
  MakeUsers({"bob"});
  FileSyscalls.open = [](const char *path, int flags, int mode) -> int {
    int fd = open(path, flags, mode);
    if (std::string(path).ends_with("/bob.vp") && (flags & O_ACCMODE) != O_RDONLY) bobFd = fd;
    return fd;
  };
  FileSyscalls.close = [](int fd) -> int {
    int r = close(fd);
    if (fd == bobFd) return bobFd = -1, errno = EIO, -1;
    return r;
  };
  OpenSend();
  OnDialog(SEND, [](HWND hDlg) {
    Compose("bob", "Minutes", "text");
    Click(hDlg, IDC_SEND_SEND);
  });
  OnBox("Bob received the message, but closing bob.vp failed: ", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  ASSERT_TRUE(RunSteps()) << "the dialog closes: the message was delivered";
  FileResetSyscalls();
  EXPECT_EQ(Mailbox("bob").size(), 1u);
}
