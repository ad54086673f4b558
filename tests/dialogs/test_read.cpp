// The Read dialog shows the message fetched; Forward and Save As act on
// that message whatever replaced the shared text buffer since; Save asks
// before it overwrites; Delete removes the message shown and no other; a
// line opens its own message even when another station changed the mailbox;
// another station's lock is told, waited for or broken over the window in use.
#include <sys/stat.h>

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
  MakeUsers({"carol", "dave"});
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
  OnDialog("Save As Text File:", [&](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SAVEAS_PATH), dir) << "the dialog stays on the path typed";
    Click(hDlg, IDCANCEL);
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
  if (!GetParam().bOverwritten) {  // Cancel is no error: no box, the dialog kept for another name
    OnDialog("Save As Text File:", [&](HWND hDlg) {
      EXPECT_EQ(ItemText(hDlg, IDC_SAVEAS_PATH), path);
      Click(hDlg, IDCANCEL);
    });
  }
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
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
  OnDialog("Save As Text File:", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  OnDialog("Message: 2 --> Minutes", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
}

// Browse opens the desktop's chooser on a name made from the title; the
// path chosen goes into the field, and OK saves there.
std::string g_ProposedName, g_ChosenPath;
BOOL ChooseForTest(OPENFILENAME *lpofn) {
  g_ProposedName = lpofn->lpstrFile;
  lstrcpyn(lpofn->lpstrFile, g_ChosenPath.c_str(), (int)lpofn->nMaxFile);
  return TRUE;
}

TEST_F(ReadTest, BrowseProposesANameFromTheTitleAndFillsThePath) {
  g_ChosenPath = dir + "/chosen.txt";
  SAVEFILEPROC lpfnOld = SetSaveFileHook(ChooseForTest);
  Deliver("alice", "dave", "Q3: plans & costs!", "the plan");
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  WhenMainWindow("three listed", [] { return ListLines().size() == 4; }, [] { DoubleClickLine(2); });
  OnDialog("Message: 3 --> Q3: plans & costs!", [](HWND hDlg) { Click(hDlg, IDC_READ_SAVE); });
  OnDialog("Save As Text File:", [](HWND hDlg) {
    Click(hDlg, IDC_SAVEAS_BROWSE);
  });
  OnDialog("Save As Text File:", [](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SAVEAS_PATH), g_ChosenPath);
    Click(hDlg, IDOK);
  });
  OnDialog("Message: 3 --> Q3: plans & costs!", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  SetSaveFileHook(lpfnOld);
  EXPECT_EQ(g_ProposedName, "Q3-plans-costs.txt");
  EXPECT_EQ(FileBytes(g_ChosenPath), "the plan");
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

// The store asks with no owner: the question stands over the Read dialog.
TEST_F(ReadTest, DeleteWithTheMailboxLockedAndTheQuestionDeclinedKeepsTheMessageQuietly) {
  HWND hRead = nullptr;
  Open(1);
  OnDialog("Message: 1 --> Lunch", [&](HWND hDlg) {
    hRead = hDlg;
    PlantStaleLock(mail + "/alice.lck");  // a station that died holding alice's mailbox
    Click(hDlg, IDC_READ_DELETE);
  });
  OnBox("File alice.VP is locked. Force an Unlock?", [&](HWND hBox) {
    ExpectCentredOver(hBox, hRead);
    ClickBoxButton(hBox, IDNO);
  });
  ASSERT_TRUE(RunSteps()) << "no error box after a declined question";
  EXPECT_EQ(Mailbox("alice").size(), 2u);
  std::remove((mail + "/alice.lck").c_str());
}

// Another station's lock in the list's way: the status line says whose it
// is, since when and, for a stale one, how long it has gone unrenewed and
// that opening a message breaks it; the fetch then asks, over the main
// window, and Yes opens the message.
TEST_F(ReadTest, AStaleLockInTheListsWayIsToldAndOpeningAMessageBreaksIt) {
  PlantStaleLock(mail + "/alice.lck", "zed");
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  std::string status = WindowText(hWndStatus);
  EXPECT_EQ(status.rfind("Mailbox alice.vp is locked by zed ", 0), 0u) << status;
  EXPECT_NE(status.find(", and its lock has not been renewed for 60 minutes; the list is from "), std::string::npos)
      << status;
  EXPECT_TRUE(status.ends_with(". Open a message to break the lock.")) << status;
  Open(1);
  OnBox("File alice.VP is locked. Force an Unlock?", [](HWND hBox) {
    ExpectCentredOver(hBox, hWndVeskMail);
    ClickBoxButton(hBox, IDYES);
  });
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(ListLines()[0].substr(0, 3), "R  ") << "opened and marked read";
  EXPECT_EQ(WindowText(hWndStatus).substr(0, 19), "2 messages, 1 new; ");
}

// A line whose mailbox another station holds waits in a box over the main
// window; Cancel there is the user's own word: no error box, nothing read.
TEST_F(ReadTest, CancelInTheWaitForALineIsNoError) {
  PlantLiveLock(mail + "/alice.lck", "zed");
  Open(1);
  OnBox("waiting for alice's mailbox, locked by zed ", [](HWND hBox) {
    ExpectCentredOver(hBox, hWndVeskMail);
    ClickBoxButton(hBox, IDCANCEL);
  });
  ASSERT_TRUE(RunSteps()) << "nothing more opened";
  std::remove((mail + "/alice.lck").c_str());
  EXPECT_EQ(Mailbox("alice")[0].msg.state, STATE_NEW);
}

// A recipient who did not get the forwarded message keeps the Forward
// dialog open with that name alone, as Send does.
TEST_F(ReadTest, ForwardThatDidNotReachEveryoneStaysOpenForThoseWhoMissedIt) {
  MakeUsers({"dave"});
  ASSERT_EQ(mkdir((mail + "/erin.vp").c_str(), 0700), 0);  // erin's mailbox cannot be opened
  Open(1);
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDC_READ_FORWARD); });
  OnDialog("Forward To:", [](HWND) {
    Type("erin dave");
    Press(Qt::Key_Return);
  });
  OnBox("erin did not receive the message: ", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  OnDialog("Forward To:", [](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_FORWARD_TO), "erin");
    Click(hDlg, IDCANCEL);
  });
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(Mailbox("dave").size(), 1u);
}

// Another station of alice's, in a process of its own, deletes message 1
// while the list still shows the old numbers: line 2 ("Minutes") would now
// name "Party". Opening it or deleting from its dialog must not act on
// "Party"; nothing is marked read or deleted, the list is brought up to
// date and the user told.
class StaleListTest : public ReadTest {
 protected:
  void SetUp() override {
    ReadTest::SetUp();
    Deliver("alice", "dave", "Party", "on Friday");
    PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
    PumpMessages();
  }
  void OtherStationDeletesTheFirst() { ASSERT_EQ(OtherStation(mail, "alice", "delete 1"), 0); }
  void ExpectToldAndListed() {
    OnBox("Your mailbox changed since the list was made", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
    WhenMainWindow("the list up to date", [] { return ListLines().size() == 3; }, [] {
      EXPECT_EQ(ListLines()[0].find("1.  carol"), 3u) << ListLines()[0];
      EXPECT_EQ(ListLines()[1].find("N  2.  dave"), 0u) << "Party is still new: " << ListLines()[1];
    });
  }
};

TEST_F(StaleListTest, OpeningALineWhoseMessageMovedOpensNothingElse) {
  WhenMainWindow("three listed", [] { return ListLines().size() == 4; }, [&] {
    OtherStationDeletesTheFirst();
    DoubleClickLine(1);
  });
  ExpectToldAndListed();
  ASSERT_TRUE(RunSteps());
  std::vector<Record> records = Mailbox("alice");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].msg.state, STATE_NEW) << "Party was not marked read";
}

TEST_F(StaleListTest, DeleteInTheDialogNeverRemovesAnotherMessage) {
  WhenMainWindow("three listed", [] { return ListLines().size() == 4; }, [] { DoubleClickLine(1); });
  OnDialog("Message: 2 --> Minutes", [&](HWND hDlg) {
    OtherStationDeletesTheFirst();
    Click(hDlg, IDC_READ_DELETE);
  });
  ExpectToldAndListed();
  ASSERT_TRUE(RunSteps());
  std::vector<Record> records = Mailbox("alice");
  ASSERT_EQ(records.size(), 2u) << "nothing deleted";
  EXPECT_STREQ(records[0].msg.title, "Minutes");
  EXPECT_STREQ(records[1].msg.title, "Party");
}

// The Delete key on a list line moves the message that line shows to the
// trash without a question, and Ctrl+Z puts it back, at the end.
TEST_F(ReadTest, DeleteKeyMovesTheSelectedMessageToTheTrashAndCtrlZUndoesIt) {
  WhenMainWindow("two listed", [] { return ListLines().size() == 3; }, [] {
    SendMessage(hWndMsgList, LB_SETCURSEL, 0, 0);
    SetFocus(hWndMsgList);
    PressQueued(Qt::Key_Delete);
  });
  ASSERT_TRUE(RunSteps()) << "no question";
  std::vector<Record> records = Mailbox("alice");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].msg.title, "Minutes");
  EXPECT_EQ(ListLines().size(), 2u);
  EXPECT_EQ(WindowText(hWndStatus), "Message 1 moved to the trash (Ctrl+Z undoes)");
  OnMainWindow([] { Press(Qt::Key_Z, Qt::ControlModifier); });
  ASSERT_TRUE(RunSteps());
  records = Mailbox("alice");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[1].msg.title, "Lunch") << "back, at the end";
  EXPECT_EQ(records[1].msg.state, STATE_NEW) << "with its mark";
  EXPECT_EQ(ListLines().size(), 3u);
}

// The Read and Send dialogs can be made larger: the text takes the room
// gained, the buttons keep to the right edge.
TEST_F(ReadTest, ReadAndSendDialogsGiveTheirTextTheRoomGained) {
  const int GROW_X = 120, GROW_Y = 90;
  auto grow = [&](HWND hDlg, int idText, int idButton) {
    RECT dlg, text, button, textAfter, buttonAfter;
    GetWindowRect(hDlg, &dlg);
    GetWindowRect(GetDlgItem(hDlg, idText), &text);
    GetWindowRect(GetDlgItem(hDlg, idButton), &button);
    MoveWindow(hDlg, dlg.left, dlg.top, dlg.right - dlg.left + GROW_X, dlg.bottom - dlg.top + GROW_Y, TRUE);
    PumpMessages();
    GetWindowRect(GetDlgItem(hDlg, idText), &textAfter);
    GetWindowRect(GetDlgItem(hDlg, idButton), &buttonAfter);
    EXPECT_EQ(textAfter.right - textAfter.left, text.right - text.left + GROW_X) << WindowText(hDlg);
    EXPECT_EQ(textAfter.bottom - textAfter.top, text.bottom - text.top + GROW_Y) << WindowText(hDlg);
    EXPECT_EQ(buttonAfter.left - button.left, textAfter.right - text.right) << "the button moved with the edge";
  };
  Open(1);
  OnDialog("Message: 1 --> Lunch", [&](HWND hDlg) {
    grow(hDlg, IDC_READ_TEXT, IDCANCEL);
    Click(hDlg, IDCANCEL);
  });
  OnMainWindow([] { ChooseMenuItem('F', 'S'); });
  OnDialog("Send Mail: Separate recipient(s) by spaces", [&](HWND hDlg) {
    grow(hDlg, IDC_SEND_TEXT, IDC_SEND_SEND);
    CloseModal(hDlg);
  });
  ASSERT_TRUE(RunSteps());
}

// Reply opens the Send dialog on a message to the sender: "Re: " and the
// title once, cut to the field; the text quoted under one empty line, where
// the focus and the caret stand, cut at a line end to fit the text's limit.
// What is sent then goes to the sender.
struct ReplyCase {
  const char *lpLabel;     // the case's name
  std::string title;       // of the message replied to
  std::string text;        // its text
  std::string replyTitle;  // the reply's title
  size_t nQuoted;          // lines of the text the quote holds
  const char *lpTyped;     // typed at the caret before Send
};
void PrintTo(const ReplyCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

// Lines "line 0000", "line 0001", ... joined by CR LF.
std::string NumberedLines(int n) {
  std::string text;
  char szLine[32];
  for (int i = 0; i < n; i++) {
    snprintf(szLine, sizeof szLine, "%sline %04d", i ? "\r\n" : "", i);
    text += szLine;
  }
  return text;
}

// The original's first nLines lines behind "> ", each with its line end
// (the last line of the original has none).
std::string QuotedLines(const std::string &text, size_t nLines) {
  std::string quoted;
  size_t iFrom = 0;
  for (size_t i = 0; i < nLines; i++) {
    size_t iEnd = text.find("\r\n", iFrom);
    quoted += "> " + text.substr(iFrom, iEnd == std::string::npos ? std::string::npos : iEnd + 2 - iFrom);
    iFrom = iEnd + 2;
  }
  return quoted;
}

class ReplyTest : public ReadTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, OpensSendOnTheSenderWithTitleAndQuote) {
  const ReplyCase &c = GetParam();
  const std::string SEND = "Send Mail: Separate recipient(s) by spaces";
  const std::string READ = "Message: 3 --> " + c.title;
  MakeUsers({"dave"});
  Deliver("alice", "dave", c.title.c_str(), c.text.c_str());
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  WhenMainWindow("three listed", [] { return ListLines().size() == 4; }, [] { DoubleClickLine(2); });
  OnDialog(READ, [](HWND hDlg) { Click(hDlg, IDC_READ_REPLY); });
  std::string shown;
  OnDialog(SEND, [&](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TO), "dave");
    EXPECT_EQ(ItemText(hDlg, IDC_SEND_TITLE), c.replyTitle);
    shown = ItemText(hDlg, IDC_SEND_TEXT);
    EXPECT_EQ(shown, "\r\nOn Mon Mar 11, 1991 at 14:03:22, dave wrote:\r\n" + QuotedLines(c.text, c.nQuoted));
    EXPECT_LE(shown.size(), (size_t)TEXT_BUFFER_SIZE - 1);
    Type(c.lpTyped);
    Click(hDlg, IDC_SEND_SEND);
  });
  OnDialog(READ, [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  std::vector<Record> records = Mailbox("dave");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0].msg.sender, "alice");
  EXPECT_EQ(records[0].msg.title, c.replyTitle);
  EXPECT_EQ(records[0].text, c.lpTyped + shown + '\0') << "typed at the top, above the quote";
}

// The long text's 1400 lines of 9 bytes fit the buffer; quoted, the empty
// line and the "On" line take 47 bytes and each line 13: 1256 of them fit
// 16383 bytes, the 1257th would not.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReplyTest,
    ::testing::Values(ReplyCase{"plain", "Lunch", "at noon?\r\nor at one?", "Re: Lunch", 2, "Yes"},
                      ReplyCase{"replied_before", "Re: x", "fine", "Re: x", 1, "Good"},
                      ReplyCase{"title_of_127", std::string(127, 't'), "text", "Re: " + std::string(123, 't'), 1, "Yes"},
                      ReplyCase{"long_text", "Minutes", NumberedLines(1400), "Re: Minutes", 1256, ""}));

// A reply left as it opened closes without a question; the next Send from
// the menu opens empty.
TEST_F(ReadTest, UntouchedReplyClosesUnaskedAndSendOpensEmptyAfter) {
  const std::string SEND = "Send Mail: Separate recipient(s) by spaces";
  Open(1);
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDC_READ_REPLY); });
  OnDialog(SEND, [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  OnMainWindow([] { ChooseMenuItem('F', 'S'); });
  OnDialog(SEND, [](HWND hDlg) {
    for (int iId : {IDC_SEND_TO, IDC_SEND_TITLE, IDC_SEND_TEXT}) EXPECT_EQ(ItemText(hDlg, iId), "") << iId;
    Click(hDlg, IDCANCEL);
  });
  ASSERT_TRUE(RunSteps());
  EXPECT_TRUE(Mailbox("bob").empty());
}
