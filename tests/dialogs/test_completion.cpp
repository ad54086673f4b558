// The recipient lines of the Send and Forward dialogs complete the name
// being typed from the users of the mail directory: the popup offers the
// names that begin with the letters typed, whatever their case, and the
// name chosen replaces just that word.
#include "app/dlgcommon.h"
#include "driver.h"

namespace {

const char SEND[] = "Send Mail: Separate recipient(s) by spaces";

struct CompletionCase {
  const char *lpLabel;              // the case's name
  bool bForward;                    // the Forward dialog, else Send
  const char *lpTyped;              // typed into the recipient line
  std::vector<std::string> offers;  // what the popup offers then
  int nDown;                        // Down presses to choose one
  Qt::Key key;                      // then Enter to take it, or Escape
  const char *lpLine;               // the line afterwards
};
void PrintTo(const CompletionCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

class CompletionTest : public StationTest, public ::testing::WithParamInterface<CompletionCase> {};

}  // namespace

TEST_P(CompletionTest, OffersTheUsersForTheWordTypedAndReplacesIt) {
  const CompletionCase &c = GetParam();
  StartProgram("alice");
  MakeUsers({"bobby", "carol", "bob", "dave"});
  for (const char *lpNoUser : {"bo.lck", "Boris.vp", "bo1.vp"}) fclose(fopen((mail + "/" + lpNoUser).c_str(), "w"));
  int idTo = c.bForward ? IDC_FORWARD_TO : IDC_SEND_TO;
  if (c.bForward) {
    Deliver("alice", "dave", "Lunch", "at noon?");
    PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
    WhenMainWindow("the message listed", [] { return ListLines().size() == 2; }, [] { DoubleClickLine(0); });
    OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDC_READ_FORWARD); });
  } else {
    OnMainWindow([] { ChooseMenuItem('F', 'S'); });
  }
  OnDialog(c.bForward ? "Forward To:" : SEND, [&](HWND hDlg) {
    Type(c.lpTyped);
    EXPECT_EQ(PopupLines(), c.offers);
    for (int i = 0; i < c.nDown; i++) Press(Qt::Key_Down);
    Press(c.key);
    EXPECT_EQ(ItemText(hDlg, idTo), c.lpLine);
    EXPECT_TRUE(PopupLines().empty()) << "the popup closed";
    EXPECT_EQ(GetModalWindow(), hDlg) << "the dialog stays open";
    CloseModal(hDlg);
  });
  if (c.bForward) OnDialog("Message: 1 --> Lunch", [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_TRUE(Mailbox("bob").empty()) << "Enter in the popup sends nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CompletionTest,
    ::testing::Values(
        CompletionCase{"second_word", false, "carol bo", {"bob", "bobby"}, 1, Qt::Key_Return, "carol bob"},
        CompletionCase{"any_case_after_a_comma", true, "dave,BO", {"bob", "bobby"}, 2, Qt::Key_Return, "dave,bobby"},
        CompletionCase{"escape_closes_the_popup", true, "bo", {"bob", "bobby"}, 1, Qt::Key_Escape, "bo"},
        CompletionCase{"whole_name_offers_nothing", false, "dave carol", {}, 0, Qt::Key_Return, "dave carol"}));

// A directory crowded with more names than one list of completions holds
// (planted by the thousand, all before the real users in order) still
// offers the users that begin with the word typed.
TEST_F(StationTest, ACrowdedDirectoryStillOffersTheNamesThatMatch) {
  StartProgram("alice");
  MakeUsers({"bob", "bobby"});
  for (int i = 0; i < COMPLETION_USERS_MAX + 100; i++) {
    std::string name = "aa";
    for (int n = i, k = 0; k < 4; k++, n /= 26) name += (char)('a' + n % 26);
    fclose(fopen((mail + "/" + name + ".vp").c_str(), "w"));
  }
  OnMainWindow([] { ChooseMenuItem('F', 'S'); });
  OnDialog(SEND, [](HWND hDlg) {
    Type("bo");
    EXPECT_EQ(PopupLines(), (std::vector<std::string>{"bob", "bobby"}));
    Press(Qt::Key_Escape);
    CloseModal(hDlg);
  });
  ASSERT_TRUE(RunSteps());
}
