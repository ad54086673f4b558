// The Read dialog shows the message fetched; Forward and Save As act on
// that message whatever replaced the shared text buffer since; Save asks
// before it overwrites; Delete removes the message.
#include "driver.h"

namespace {

const char MINUTES_TEXT[] = "Item one.\r\nItem two.";

void SetSharedText(const char *lpText) {
  lstrcpy((char *)GlobalLock(hMasterText), lpText);
  GlobalUnlock(hMasterText);
}

// What the text buffer and MasterMailMsg would hold had anything read other
// records through them (a list refresh that copied every text, say) while
// the dialog stayed open.
void ClobberSharedMessage() {
  SetSharedText("the text of another message");
  lstrcpy(MasterMailMsg.title, "Another title");
  lstrcpy(MasterMailMsg.sender, "mallory");
  MasterMailMsg.textLen = 28;
}

}  // namespace

class ReadTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    StartProgram("alice");
    Deliver("alice", "bob", "Lunch", "at noon?");
    Deliver("alice", "carol", "Minutes", "Item one.\r\nItem two.");
    PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
    PumpMessages();
  }
  // Opens message iNumber (from 1) by a double-click on its line.
  void Open(int iNumber) {
    WhenMainWindow("the messages listed", [] { return ListLines().size() == 3; },
                   [iNumber] { DoubleClickLine(iNumber - 1); });
  }
  // Opens the message, replaces the shared message while the dialog is
  // open, then presses the button.
  void OpenAndPress(int iNumber, const char *lpCaption, int iButton) {
    Open(iNumber);
    OnDialog(lpCaption, [iButton](HWND hDlg) {
      SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
      ClobberSharedMessage();
      Click(hDlg, iButton);
    });
  }
};

TEST_F(ReadTest, ShowsTheMessageAndMarksItRead) {
  Open(2);
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_READ_FROM), "carol");
    EXPECT_EQ(ItemText(hDlg, IDC_READ_TIME), "14:03:22  Mon Mar 11, 1991");
    EXPECT_EQ(ItemText(hDlg, IDC_READ_TEXT), MINUTES_TEXT);
    Press(Qt::Key_Return);  // the focus is on Close
  });
  WhenMainWindow("the message listed as read", [] { return ListLines()[1].substr(0, 6) == "R  2. "; }, [] {});
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(ListLines()[0].substr(0, 6), "N  1. ");
}

TEST_F(ReadTest, CaptionShowsATitleOf127CharactersWhole) {
  std::string title(127, 't');
  title.replace(0, 5, "Long ");
  Deliver("alice", "dave", title.c_str(), "text");
  WhenMainWindow("the long title listed", [] { return ListLines().size() == 4; }, [] { DoubleClickLine(2); });
  OnDialog("Message: 3 --> " + title, [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  ASSERT_TRUE(RunSteps());
}

TEST_F(ReadTest, ForwardSendsTheMessageShownAsNewWithItsSender) {
  OpenAndPress(2, "Message: 2 --> Minutes", IDC_READ_FORWARD);
  OnDialog("Forward To:", [](HWND) {
    Type("carol dave");
    Press(Qt::Key_Return);
  });
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  std::vector<Record> original = Mailbox("alice");
  ASSERT_EQ(original.size(), 2u);
  for (const char *lpUser : {"carol", "dave"}) {
    std::vector<Record> records = Mailbox(lpUser);
    ASSERT_EQ(records.size(), 1u) << lpUser;
    const MailMsg &msg = records[0].msg;
    EXPECT_EQ(msg.recipient, std::string(lpUser));
    EXPECT_EQ(msg.state, STATE_NEW) << lpUser;
    EXPECT_STREQ(msg.sender, "carol") << "the sender of the message read";
    EXPECT_STREQ(msg.title, "Minutes");
    EXPECT_EQ(msg.sendTime, original[1].msg.sendTime);
    EXPECT_EQ(msg.version, original[1].msg.version);
    EXPECT_EQ(records[0].text, original[1].text);
  }
}

TEST_F(ReadTest, ForwardCancelSendsNothing) {
  Open(1);
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDC_READ_FORWARD); });
  OnDialog("Forward To:", [](HWND hDlg) {
    Type("dave");
    Click(hDlg, IDCANCEL);
  });
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_TRUE(Mailbox("dave").empty());
}

// Save As writes a text file of this system: no zero, LF line ends; "~/" is
// the home directory, and a folder is refused before anything is asked.
TEST_F(ReadTest, SaveWritesTheShownTextAsATextFile) {
  std::string path = dir + "/minutes.txt";
  OpenAndPress(2, "Message: 2 --> Minutes", IDC_READ_SAVE);
  OnDialog("Save As Text File:", [&](HWND) {
    Type(path);
    Press(Qt::Key_Return);
  });
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(FileBytes(path), "Item one.\nItem two.");
}

TEST_F(ReadTest, SaveUnderHomeAndToAFolder) {
  setenv("HOME", dir.c_str(), 1);
  OpenAndPress(2, "Message: 2 --> Minutes", IDC_READ_SAVE);
  OnDialog("Save As Text File:", [&](HWND) {
    Type("~/home.txt");
    Press(Qt::Key_Return);
  });
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) { Click(hDlg, IDC_READ_SAVE); });
  OnDialog("Save As Text File:", [&](HWND) {
    Type(dir);
    Press(Qt::Key_Return);
  });
  OnBox("Unable to write file.", [&](HWND hBox) {
    EXPECT_NE(BoxText(hBox).find(strerror(EISDIR)), std::string::npos) << BoxText(hBox);
    ClickBoxButton(hBox, IDOK);
  });
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(FileBytes(dir + "/home.txt"), "Item one.\nItem two.");
}

struct OverwriteCase {
  int iAnswer;              // the answer to "File exists, overwrite?"
  bool bOverwritten;        // the file holds the message afterwards
};
void PrintTo(const OverwriteCase &c, std::ostream *lpOut) { *lpOut << (c.iAnswer == IDOK ? "ok" : "cancel"); }

class SaveOverwriteTest : public ReadTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(SaveOverwriteTest, AsksBeforeReplacingAFile) {
  std::string path = dir + "/existing.txt";
  FILE *lpFile = fopen(path.c_str(), "w");
  fputs("kept until the user agrees", lpFile);
  fclose(lpFile);
  OpenAndPress(1, "Message: 1 --> Lunch", IDC_READ_SAVE);
  OnDialog("Save As Text File:", [&](HWND) {
    Type(path);
    Press(Qt::Key_Return);
  });
  OnBox("File exists, overwrite?", [](HWND hBox) {
    EXPECT_EQ(WindowText(hBox), "Vesk Net Mail");
    EXPECT_EQ(WindowText(GetParent(hBox)), "Save As Text File:") << "owned by the Save As dialog";
    ClickBoxButton(hBox, GetParam().iAnswer);
  });
  if (!GetParam().bOverwritten) {
    OnBox("Unable to write file.", [](HWND hBox) {
      EXPECT_EQ(BoxText(hBox), "Unable to write file.");
      ClickBoxButton(hBox, IDOK);
    });
  }
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });  // Save As closed in every case
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(FileBytes(path), GetParam().bOverwritten ? std::string("at noon?") : "kept until the user agrees");
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveOverwriteTest,
                         ::testing::Values(OverwriteCase{IDOK, true}, OverwriteCase{IDCANCEL, false}));

TEST_F(ReadTest, SaveToAPathThatCannotBeWrittenSaysWhy) {
  std::string path = dir + "/no-such-folder/minutes.txt";
  Open(2);
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) { Click(hDlg, IDC_READ_SAVE); });
  OnDialog("Save As Text File:", [&](HWND) {
    Type(path);
    Press(Qt::Key_Return);
  });
  OnBox("Unable to write file.", [&](HWND hBox) {
    EXPECT_NE(BoxText(hBox).find(path + ": No such file or directory"), std::string::npos) << BoxText(hBox);
    EXPECT_EQ(WindowText(hBox), "Error");
    ClickBoxButton(hBox, IDOK);
  });
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
}

TEST_F(ReadTest, PathAndRecipientFieldsTakeAtMost127Characters) {
  Open(1);
  for (int iButton : {IDC_READ_FORWARD, IDC_READ_SAVE}) {
    OnDialog("Message: 1 --> Lunch", [iButton](HWND hDlg) { Click(hDlg, iButton); });
    OnDialog(iButton == IDC_READ_FORWARD ? "Forward To:" : "Save As Text File:", [](HWND hDlg) {
      Type(std::string(130, 'z'));
      EXPECT_EQ(ItemText(hDlg, IDC_ONE_LINE_FIELD), std::string(127, 'z'));
      Press(Qt::Key_Escape);
    });
  }
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
}

TEST_F(ReadTest, DeleteClosesTheDialogAndTheListShowsOneFewer) {
  Open(1);
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDC_READ_DELETE); });
  WhenMainWindow("one message fewer", [] { return ListLines().size() == 2; }, [] {});
  ASSERT_TRUE(RunSteps());
  std::vector<Record> records = Mailbox("alice");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].msg.title, "Minutes");
}

TEST_F(ReadTest, DeleteWithTheMailboxLockedAndTheQuestionDeclinedKeepsTheMessageQuietly) {
  Open(1);
  OnDialog("Message: 1 --> Lunch", [&](HWND hDlg) {
    PlantStaleLock(mail + "/alice.lck");  // a station that died holding alice's mailbox
    Click(hDlg, IDC_READ_DELETE);
  });
  OnBox("File alice.VP is locked. Force an Unlock?", [](HWND hBox) { ClickBoxButton(hBox, IDNO); });
  ASSERT_TRUE(RunSteps()) << "no error box after a declined question";
  EXPECT_EQ(Mailbox("alice").size(), 2u);
  std::remove((mail + "/alice.lck").c_str());
}
