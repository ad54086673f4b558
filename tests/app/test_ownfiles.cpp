// The user's own files in the window: a delete's copy in the trash, the
// Trash and Sent views, the question when no copy can be kept, the draft
// offered at start, and the mailbox exported from the File menu.
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "mailfile.h"
#include "res/dialogs.h"

namespace {

// The user's folder of own files, as the program finds it.
std::string OwnFolder() {
  char szFolder[OFS_MAXPATHNAME];
  EXPECT_EQ(VPPrivateFolder(szFolder), 1) << VPErrorText;
  return szFolder;
}

std::vector<StoredMessage> OwnFile(const char *lpName) { return ReadMailboxFile(OwnFolder() + "/" + lpName + ".vp"); }

int ViewLines(HWND hDlg) { return (int)SendDlgItemMessage(hDlg, IDC_OWNFILE_LIST, LB_GETCOUNT, 0, 0); }

void DeleteLine(int iLine) {
  SendMessage(hWndMsgList, LB_SETCURSEL, iLine, 0);
  QWidget *lpList = WidgetOf(hWndMsgList);
  lpList->setFocus();
  QTest::keyClick(lpList, Qt::Key_Delete);
  PumpMessages();
}

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST_F(AppTest, TrashAndSentViewsOpenRestoreAndEmpty) {
  SetUser("alice");
  MakeUsers({"bob", "carol"});
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached", STATE_READ);
  StartProgram();
  DeleteLine(1);
  std::vector<StoredMessage> trash = OwnFile("trash");
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_STREQ(trash[0].msg.title, "Minutes");
  EXPECT_EQ(trash[0].msg.state, STATE_READ) << "the copy keeps the read mark";
  EXPECT_EQ(trash[0].text, std::string("attached", sizeof "attached"));

  // Sent: one record per recipient.
  OnDialog("Send Mail: Separate recipient(s) by spaces", [](HWND hDlg) {
    SetDlgItemText(hDlg, IDC_SEND_TO, "bob carol");
    SetDlgItemText(hDlg, IDC_SEND_TITLE, "Budget");
    SetDlgItemText(hDlg, IDC_SEND_TEXT, "figures");
    PostMessage(hDlg, WM_COMMAND, IDC_SEND_SEND, 0);
  });
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_SEND, 0);
  ASSERT_TRUE(RunSteps());
  std::vector<StoredMessage> sent = OwnFile("sent");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(sent[0].msg.recipient, "bob");
  EXPECT_STREQ(sent[1].msg.recipient, "carol");
  EXPECT_STREQ(sent[1].msg.title, "Budget");

  // The Trash view restores; its end line stays.
  OnDialog("Trash", [](HWND hDlg) {
    EXPECT_EQ(ViewLines(hDlg), 2);
    SendDlgItemMessage(hDlg, IDC_OWNFILE_LIST, LB_SETCURSEL, 0, 0);
    SendMessage(hDlg, WM_COMMAND, IDC_OWNFILE_RESTORE, 0);
    EXPECT_EQ(ViewLines(hDlg), 1);
    SendMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
  });
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_TRASH, 0);
  ASSERT_TRUE(RunSteps());
  std::vector<StoredMessage> box = ReadMailboxFile(mail + "/alice.vp");
  ASSERT_EQ(box.size(), 2u);
  EXPECT_STREQ(box[1].msg.title, "Minutes");
  EXPECT_EQ(box[1].msg.state, STATE_READ);
  EXPECT_EQ(OwnFile("trash").size(), 0u);

  // The Sent view opens a message; Empty Trash asks first.
  OnDialog("Sent Mail", [](HWND hDlg) {
    EXPECT_EQ(ViewLines(hDlg), 3);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hDlg, IDC_OWNFILE_RESTORE))) << "nothing to restore from sent mail";
    SendDlgItemMessage(hDlg, IDC_OWNFILE_LIST, LB_SETCURSEL, 1, 0);
    PostMessage(hDlg, WM_COMMAND, IDC_OWNFILE_OPEN, 0);
  });
  OnDialog("Message: 2 --> Budget", [](HWND hDlg) { SendMessage(hDlg, WM_COMMAND, IDCANCEL, 0); });
  OnDialog("Sent Mail", [](HWND hDlg) { SendMessage(hDlg, WM_COMMAND, IDCANCEL, 0); });
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_SENT, 0);
  ASSERT_TRUE(RunSteps());
  DeleteLine(0);
  ASSERT_EQ(OwnFile("trash").size(), 1u);
  OnDialog("Trash", [](HWND hDlg) { PostMessage(hDlg, WM_COMMAND, IDC_OWNFILE_EMPTY, 0); });
  OnBox("Empty the trash?", [](HWND hBox) { SendMessage(hBox, WM_COMMAND, IDYES, 0); });
  OnDialog("Trash", [](HWND hDlg) {
    EXPECT_EQ(ViewLines(hDlg), 1);
    SendMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
  });
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_TRASH, 0);
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(OwnFile("trash").size(), 0u);
}

// A trash that cannot take the copy (here a link planted at its name) is
// not followed: the delete asks, and No keeps the message.
TEST_F(AppTest, DeleteWithoutATrashCopyOnlyWhenTheUserSaysSo) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  StartProgram();
  std::string target = dir + "/elsewhere";
  { std::ofstream(target) << "untouched"; }
  ASSERT_EQ(symlink(target.c_str(), (OwnFolder() + "/trash.vp").c_str()), 0);
  for (int iAnswer : {IDNO, IDYES}) {
    OnBox("The message cannot be kept in the trash (", [iAnswer](HWND hBox) {
      SendMessage(hBox, WM_COMMAND, iAnswer, 0);
    });
    SendMessage(hWndMsgList, LB_SETCURSEL, 0, 0);
    SendMessage(hWndVeskMail, WM_VKEYTOITEM, MAKELONG(VK_DELETE, 0), (LPARAM)hWndMsgList);
    ASSERT_TRUE(RunSteps());
    EXPECT_EQ(ReadMailboxFile(mail + "/alice.vp").size(), iAnswer == IDNO ? 1u : 0u);
  }
  EXPECT_EQ(FileText(target), "untouched");
}

// A draft left by a program that ended is offered at the next start, and
// opens in the Send dialog; throwing it away there removes it.
TEST_F(AppTest, ADraftLeftBehindIsOfferedAndOpened) {
  SetUser("alice");
  VPLoadUser();
  MailMsg draft = {};
  lstrcpy(draft.sender, "alice");
  lstrcpy(draft.title, "Lunch");
  hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  ASSERT_EQ(VPSaveDraft("bob carol", &draft, "at noon?\r\nsee you"), 1) << VPErrorText;
  GlobalFree(hMasterText);
  hMasterText = 0;
  OnBox("You have an unsent message to bob carol: \"Lunch\". Open it?", [](HWND hBox) {
    SendMessage(hBox, WM_COMMAND, IDYES, 0);
  });
  OnDialog("Send Mail: Separate recipient(s) by spaces", [](HWND hDlg) {
    char szField[256];
    GetDlgItemText(hDlg, IDC_SEND_TO, szField, sizeof szField);
    EXPECT_STREQ(szField, "bob carol");
    GetDlgItemText(hDlg, IDC_SEND_TITLE, szField, sizeof szField);
    EXPECT_STREQ(szField, "Lunch");
    GetDlgItemText(hDlg, IDC_SEND_TEXT, szField, sizeof szField);
    EXPECT_STREQ(szField, "at noon?\r\nsee you");
    PostMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
  });
  OnBox("Discard the message you typed?", [](HWND hBox) { SendMessage(hBox, WM_COMMAND, IDYES, 0); });
  StartProgram();
  ASSERT_TRUE(RunSteps());
  EXPECT_FALSE(std::filesystem::exists(OwnFolder() + "/drafts.vp")) << "thrown away";
}

// Base 36 of a stamp, as the trash writes the time of a delete.
std::string Base36(DWORD dwStamp) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[dwStamp % 36]);
    dwStamp /= 36;
  } while (dwStamp);
  return digits;
}

// At start the trash lets go of what was deleted longer ago than the
// profile's days, and keeps the rest.
TEST_F(AppTest, TheTrashLetsGoOfOldDeletesAtStart) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached");
  StartProgram();
  DeleteLine(0);
  DeleteLine(0);
  std::vector<StoredMessage> trash = OwnFile("trash");
  ASSERT_EQ(trash.size(), 2u);
  LONG lDeleted = VPTrashDeletedAt(&trash[0].msg);
  ASSERT_GT(lDeleted, 0);
  std::string path = OwnFolder() + "/trash.vp";
  EndProgram();
  // The first was deleted three days ago: its stamp made so in the file.
  std::string bytes = FileText(path);
  std::string now = "~" + Base36((DWORD)lDeleted), before = "~" + Base36((DWORD)(lDeleted - 3 * 86400));
  ASSERT_EQ(now.size(), before.size());
  bytes.replace(bytes.find(now), now.size(), before);
  { std::ofstream(path, std::ios::binary) << bytes; }
  WriteProfileString(PROFILE_SECTION, PROFILE_KEY_TRASH_DAYS, "4");
  StartProgram();
  EXPECT_EQ(OwnFile("trash").size(), 2u) << "kept for four days";
  EndProgram();
  WriteProfileString(PROFILE_SECTION, PROFILE_KEY_TRASH_DAYS, "2");
  StartProgram();
  trash = OwnFile("trash");
  ASSERT_EQ(trash.size(), 1u) << "two days: the older one went";
  EXPECT_STREQ(trash[0].msg.title, "Minutes");
}

// A damaged trash is listed around the damage, which is named.
TEST_F(AppTest, DamageInTheTrashIsPassedOverAndNamed) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  Deliver("alice", "carol", "Minutes", "attached");
  StartProgram();
  DeleteLine(0);
  { std::ofstream(OwnFolder() + "/trash.vp", std::ios::app | std::ios::binary) << "garbage that is no record"; }
  DeleteLine(0);
  ASSERT_EQ(OwnFile("trash").size(), 2u);
  std::string said;
  OnBox("Mailbox trash.vp is damaged: ", [&](HWND hBox) {
    said = BoxText(hBox);
    SendMessage(hBox, WM_COMMAND, IDOK, 0);
  });
  OnDialog("Trash", [](HWND hDlg) {
    EXPECT_EQ(ViewLines(hDlg), 3) << "both messages and the end line";
    PostMessage(hDlg, WM_COMMAND, IDCANCEL, 0);
  });
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_TRASH, 0);
  ASSERT_TRUE(RunSteps());
  EXPECT_NE(said.find("were skipped"), std::string::npos) << said;
}

TEST_F(AppTest, FileExportWritesTheMailboxAsMbox) {
  SetUser("alice");
  Deliver("alice", "bob", "Lunch", "From the office\r\nat noon?");
  Deliver("alice", "carol", "Minutes", "attached", STATE_READ);
  StartProgram();
  static std::string path;
  path = dir + "/alice.mbox";
  SetSaveFileHook([](OPENFILENAME *lpofn) {
    lstrcpyn(lpofn->lpstrFile, path.c_str(), (int)lpofn->nMaxFile);
    return (BOOL)1;
  });
  SendMessage(hWndVeskMail, WM_COMMAND, IDM_EXPORT, 0);
  SetSaveFileHook(nullptr);
  std::string mbox = FileText(path);
  EXPECT_EQ(mbox.rfind("From bob@vesk ", 0), 0u) << mbox;
  EXPECT_NE(mbox.find("\n>From the office\n"), std::string::npos) << "mboxrd quoting";
  EXPECT_NE(mbox.find("\nFrom carol@vesk "), std::string::npos);
  EXPECT_EQ(WindowText(hWndStatus), "2 messages exported to " + path);
}
