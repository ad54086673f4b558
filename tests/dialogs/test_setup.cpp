// The Setup dialog: a good name and directory are stored and the station is
// set up; bad names and directories are refused with their boxes.
#include <sys/stat.h>

#include "driver.h"

namespace {

// The steps find the dialog by this caption, and the refusal test also compares it with the title
// of the window that owns the error box.
const char SETUP[] = "Vesk Mail Setup";
// The main window's title while no station is set up; it is checked before a first Setup and again
// after a refused one.
const char NOT_SET_UP[] = "Execute SetUp Menu Item before using";

// True for a directory as well as a file; false whenever stat fails, whatever the reason.
bool FileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

// The On... calls only queue steps, which RunSteps then plays in that order; what Setup did can be
// checked only after it returns.
TEST_F(StationTest, SetupStoresTheNameLowerCasedAndTheDirectoryAndSetsUpTheStation) {
  StartProgram(nullptr);
  Deliver("alice", "bob", "Lunch", "at noon?");
  ASSERT_EQ(WindowText(hWndVeskMail), NOT_SET_UP);
  OnMainWindow([] { ChooseMenuItem('F', 'U'); });
  OnDialog(SETUP, [&](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SETUP_USER), "Not Set") << "no name in the profile";
    EXPECT_EQ(ItemText(hDlg, IDC_SETUP_DIR), mail) << "the profile's directory";
    Type("Alice");  // the name field has the focus, its text selected
    Press(Qt::Key_Return);  // OK is the default button
  });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(Profile(PROFILE_KEY_USER), "alice");
  EXPECT_EQ(Profile(PROFILE_KEY_DIR), mail);
  EXPECT_STREQ(WhoIAm, "alice");
  EXPECT_EQ(SetupIsFine, 1);
  EXPECT_EQ(WindowText(hWndVeskMail), "Vesk Mail -- User: alice");
  ASSERT_EQ(ListLines().size(), 2u) << "the list follows the new user";
  // The first 13 characters end with the tab after the sender; the rest of the line is not
  // compared.
  EXPECT_EQ(ListLines()[0].substr(0, 13), "N  1.  bob  \t");
  EXPECT_FALSE(FileExists(mail + "/temp.tmp")) << "the probe file is removed";
}

TEST_F(StationTest, SetupShowsNotSetForAnEmptyProfile) {
  StartProgram(nullptr);
  ASSERT_TRUE(WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, ""));
  // With the file gone neither key has a value, so both fields must fall back to "Not Set".
  std::remove(ProfilePath());
  OnMainWindow([] { ChooseMenuItem('F', 'U'); });
  OnDialog(SETUP, [](HWND hDlg) {
    EXPECT_EQ(ItemText(hDlg, IDC_SETUP_USER), "Not Set");
    EXPECT_EQ(ItemText(hDlg, IDC_SETUP_DIR), "Not Set");
    Press(Qt::Key_Escape);
  });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(Profile(PROFILE_KEY_USER), "") << "Cancel stores nothing";
}

struct BadNameCase {
  const char *lpLabel;  // the case's name in the test list
  const char *lpTyped;  // what the person types as the name
  const char *lpWhy;    // why it is no user name
};
// GoogleTest finds this by the argument's type, so it must stay in the struct's namespace; without
// it a failing case would be shown as raw bytes.
void PrintTo(const BadNameCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

// StationTest already brings in the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class SetupBadNameTest : public StationTest, public ::testing::WithParamInterface<BadNameCase> {};

// The station starts as carol, so a refused name that got stored anyway would show as a change in
// the profile or in WhoIAm.
TEST_P(SetupBadNameTest, IsRefusedAndNothingIsStored) {
  StartProgram("carol");
  OnMainWindow([] { ChooseMenuItem('F', 'U'); });
  OnDialog(SETUP, [](HWND hDlg) {
    TypeInto(hDlg, IDC_SETUP_USER, GetParam().lpTyped);
    Click(hDlg, IDOK);
  });
  OnBox("Bad user name.", [](HWND hBox) {
    EXPECT_EQ(BoxText(hBox), "Bad user name.");
    EXPECT_EQ(WindowText(hBox), "Error") << "no caption text of its own";
    EXPECT_EQ(WindowText(GetParent(hBox)), SETUP) << "owned by the dialog";
    ClickBoxButton(hBox, IDOK);
  });
  OnDialog(SETUP, [](HWND hDlg) { Click(hDlg, IDCANCEL); });  // the dialog stayed open
  ASSERT_TRUE(RunSteps()) << GetParam().lpWhy;
  EXPECT_EQ(Profile(PROFILE_KEY_USER), "carol") << GetParam().lpWhy;
  EXPECT_STREQ(WhoIAm, "carol") << GetParam().lpWhy;
}

// "postmast" is exactly eight letters, so the field's limit does not cut it and the refusal comes
// from the name itself.
INSTANTIATE_TEST_SUITE_P(Names, SetupBadNameTest,
                         ::testing::Values(BadNameCase{"empty", "", "empty: mail from nobody, a mailbox named .vp"},
                                           BadNameCase{"digit", "alice9", "a digit"},
                                           BadNameCase{"blank", "al ice", "a blank"},
                                           BadNameCase{"reserved", "postmast", "the reserved name"},
                                           BadNameCase{"reserved_upper", "POSTMAST", "the reserved name, upper case"}));

TEST_F(StationTest, SetupSaysSoWhenTheProfileCannotBeWritten) {
  StartProgram("carol");
  std::string blocked = dir + "/a-file";
  fclose(fopen(blocked.c_str(), "w"));
  // Set after StartProgram, so carol is read from the good profile and only Setup meets the
  // blocked one. No user, not even root, can create a file beneath a regular file, so the write
  // fails under any account.
  setenv("VESKMAIL_PROFILE", (blocked + "/win.ini").c_str(), 1);  // its folder is a file
  OnMainWindow([] { ChooseMenuItem('F', 'U'); });
  OnDialog(SETUP, [&](HWND hDlg) {
    TypeInto(hDlg, IDC_SETUP_USER, "dave");
    TypeInto(hDlg, IDC_SETUP_DIR, mail);
    Click(hDlg, IDOK);
  });
  // The text stops at the colon, so the reason that follows it in the box is not compared.
  OnBox("Unable to write the profile " + blocked + "/win.ini: ", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  OnDialog(SETUP, [](HWND hDlg) { Click(hDlg, IDCANCEL); });  // the dialog stayed open
  ASSERT_TRUE(RunSteps());
  EXPECT_STREQ(WhoIAm, "carol") << "the station goes on as before";
  EXPECT_EQ(WindowText(hWndVeskMail), "Vesk Mail -- User: carol");
}

// Ten letters are typed and the last two, "ia", are dropped; the field is read while the dialog is
// still open.
TEST_F(StationTest, SetupNameFieldTakesEightLetters) {
  StartProgram(nullptr);
  OnMainWindow([] { ChooseMenuItem('F', 'U'); });
  OnDialog(SETUP, [](HWND hDlg) {
    TypeInto(hDlg, IDC_SETUP_USER, "alexandria");
    EXPECT_EQ(ItemText(hDlg, IDC_SETUP_USER), "alexandr") << "typing stops at eight letters";
    Press(Qt::Key_Escape);
  });
  ASSERT_TRUE(RunSteps());
}

// The directory a case types, made in the test's folder.
typedef std::string (*MAKEDIRPROC)(const std::string &testDir, const std::string &mailDir);

std::string Missing(const std::string &, const std::string &mailDir) { return mailDir + "/missing"; }
// The path exists, so a check for existence alone would accept it.
std::string AFile(const std::string &testDir, const std::string &) {
  std::string path = testDir + "/a-file";
  fclose(fopen(path.c_str(), "w"));
  return path;
}
std::string Unreachable(const std::string &, const std::string &) { return "F:\\mail"; }
// A directory the probe file fits in, but a mailbox of an eight-letter
// user's ("\abcdefgh.lck") would not.
std::string TooLong(const std::string &testDir, const std::string &) {
  // The whole path comes to OFS_MAXPATHNAME - 12 characters. "/temp.tmp" adds 9 and fits with its
  // terminator; "\abcdefgh.lck" adds 13 and ends one past the limit. Were the limit 128 and
  // testDir 20 long, 95 letters would give 116, then 125 or 129. testDir must stay shorter than
  // OFS_MAXPATHNAME - 13, since the count is unsigned and would wrap.
  std::string path = testDir + "/" + std::string(OFS_MAXPATHNAME - 12 - testDir.size() - 1, 'd');
  // The directory must really exist, or the case would be refused as missing and not for its
  // length.
  mkdir(path.c_str(), 0700);
  return path;
}

// The case carries a function and not a path because the cases are built before a test has its
// folders; the test calls it with its own.
struct BadDirectoryCase {
  const char *lpLabel;   // the case's name in the test list
  MAKEDIRPROC lpfnMake;  // NULL: the field is left as it is ("Not Set")
  const char *lpWhy;
};
void PrintTo(const BadDirectoryCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

class SetupBadDirectoryTest : public StationTest, public ::testing::WithParamInterface<BadDirectoryCase> {};

TEST_P(SetupBadDirectoryTest, IsRefusedAndNothingIsStored) {
  StartProgram(nullptr);
  std::remove(ProfilePath());  // nothing stored: both fields show "Not Set"
  std::string typed = GetParam().lpfnMake ? GetParam().lpfnMake(dir, mail) : "";
  OnMainWindow([] { ChooseMenuItem('F', 'U'); });
  OnDialog(SETUP, [&](HWND hDlg) {
    // A good name, so that only the directory can be the cause of the refusal.
    TypeInto(hDlg, IDC_SETUP_USER, "dave");
    if (!typed.empty()) TypeInto(hDlg, IDC_SETUP_DIR, typed);
    Click(hDlg, IDOK);
  });
  OnBox("Bad mail directory path.", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  OnDialog(SETUP, [](HWND hDlg) { Click(hDlg, IDCANCEL); });  // the dialog stayed open
  ASSERT_TRUE(RunSteps()) << GetParam().lpWhy;
  EXPECT_EQ(Profile(PROFILE_KEY_USER), "") << "a Setup that fails stores nothing, not even the good name";
  EXPECT_EQ(Profile(PROFILE_KEY_DIR), "");
  EXPECT_EQ(SetupIsFine, 0);
  EXPECT_EQ(WindowText(hWndVeskMail), NOT_SET_UP);
}

INSTANTIATE_TEST_SUITE_P(Directories, SetupBadDirectoryTest,
                         ::testing::Values(BadDirectoryCase{"not_set", nullptr, "the untouched default"},
                                           BadDirectoryCase{"missing", Missing, "a directory that does not exist"},
                                           BadDirectoryCase{"a_file", AFile, "a file, not a directory"},
                                           BadDirectoryCase{"drive", Unreachable, "a drive this machine cannot reach"},
                                           BadDirectoryCase{"too_long", TooLong, "too long for the mailbox paths"}));
