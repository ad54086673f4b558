// Reply from the Read dialog goes to one user: a sender field that is not
// one user name (written by another station's program, "alice ma") would
// be read as a recipient list and reach two users.
#include <unistd.h>

#include "driver.h"

TEST_F(StationTest, ReplyToASenderFieldThatIsNotOneUserIsRefused) {
  StartProgram("alice");
  MakeUsers({"ma"});
  Deliver("alice", "alice ma", "Lunch", "at noon?");
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  WhenMainWindow("listed", [] { return ListLines().size() == 2; }, [] { DoubleClickLine(0); });
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDC_READ_REPLY); });
  OnBox("cannot reply: the sender of message 1, \"alice ma\", is not one user name",
        [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps()) << "no Send dialog opens";
  EXPECT_TRUE(Mailbox("ma").empty());
  EXPECT_EQ(Mailbox("alice").size(), 1u) << "alice got no reply of her own";
}
