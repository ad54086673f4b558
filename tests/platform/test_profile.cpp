// The profile: lookups, line-preserving writes, where the file lives, what a
// broken location does, and the per-process overrides.
#include "platform/system/seams.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Remembers an environment variable and puts it back at the end of the test.
class SavedEnv {
 public:
  // Copies the text, since getenv's pointer may not survive a later setenv. Whether the variable
  // was set is kept apart from its value, so that one set to nothing comes back as empty and not
  // as missing.
  explicit SavedEnv(const char *lpName) : m_strName(lpName) {
    const char *lpValue = std::getenv(lpName);
    m_bSet = lpValue != nullptr;
    if (m_bSet) m_strValue = lpValue;
  }
  ~SavedEnv() {
    if (m_bSet) setenv(m_strName.c_str(), m_strValue.c_str(), 1);
    else unsetenv(m_strName.c_str());
  }

 private:
  std::string m_strName, m_strValue;
  bool m_bSet;
};

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/vesk-profile-XXXXXX";
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    m_dir = szTemplate;
    UseProfile(m_dir / "win.ini");
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Changes the variable and m_path together, so that PutFile and FileText look at the same file
  // as the profile calls. Tests also call it midway to move to another location.
  void UseProfile(const fs::path &path) {
    m_path = path;
    setenv("VESKMAIL_PROFILE", path.c_str(), 1);
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next profile call. Binary mode keeps CRLF as given.
  void PutFile(const std::string &strText) { std::ofstream(m_path, std::ios::binary) << strText; }
  std::string FileText() {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string Get(const char *lpSection, const char *lpKey, int nSize = 128) {
    char szBuf[128];
    GetProfileString(lpSection, lpKey, "<none>", szBuf, nSize);
    return szBuf;
  }

  // Built before SetUp and destroyed after TearDown, so it saves the variable before UseProfile
  // first changes it.
  SavedEnv m_savedProfile{"VESKMAIL_PROFILE"};
  fs::path m_dir, m_path;
};

const char STATION_PROFILE[] =
    "; station settings\n"
    "[windows]\n"
    "Beep=yes\n"
    "\n"
    "[Vesk Mail]\n"
    "  VeskMail User =  alice  \n"
    "; the share\n"
    "VeskMail Dir=/srv/mail\n"
    "\n"
    "[Other]\n"
    "VeskMail User=carol\n";

TEST_F(ProfileTest, LooksUpKeysCaseInsensitivelyAndTrimsValues) {
  PutFile(STATION_PROFILE);
  struct {
    const char *lpSection, *lpKey;
    int nSize;
    const char *lpWant;
  } cases[] = {
      {"Vesk Mail", "VeskMail User", 128, "alice"},
      {"VESK MAIL", "veskmail user", 128, "alice"},
      {"Other", "VeskMail User", 128, "carol"},       // same key, other section
      {"Vesk Mail", "VeskMail Dir", 128, "/srv/mail"},
      {"Vesk Mail", "VeskMail Dir", 5, "/srv"},       // cut to nSize - 1
      {"Vesk Mail", "Beep", 128, "<none>"},           // a key of another section
      {"Vesk Mail", "; the share", 128, "<none>"},    // comments are no keys
      {"Missing", "VeskMail User", 128, "<none>"},
      {"Vesk Mail", "VeskMail User", 3, "al"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Get(c.lpSection, c.lpKey, c.nSize), c.lpWant) << c.lpSection << "/" << c.lpKey;
  }
  // Room for three characters and the zero: "alice" is cut to "ali" and the result is 3, the
  // length stored. A default text is cut in the same way.
  char szBuf[4];
  EXPECT_EQ(GetProfileString("Vesk Mail", "VeskMail User", "", szBuf, sizeof szBuf), 3);
  EXPECT_EQ(GetProfileString("Vesk Mail", "nokey", "postmast", szBuf, sizeof szBuf), 3);
  EXPECT_STREQ(szBuf, "pos");
}

TEST_F(ProfileTest, WriteChangesOnlyItsLine) {
  struct {
    const char *lpName;
    std::string strBefore;
    // Names match whatever their case, and a null value removes the key's line.
    const char *lpSection, *lpKey, *lpValue;
    // The whole file is compared, comments and blank lines included. In the first case the key
    // keeps the file's spelling, not the caller's, and loses the blanks around it. A new key goes
    // before the blank line that closes its section; a new section gets a blank line in front
    // unless the file was empty.
    std::string strAfter;
  } cases[] = {
      {"rewrite in place", STATION_PROFILE, "vesk mail", "veskmail user", "bob",
       "; station settings\n[windows]\nBeep=yes\n\n[Vesk Mail]\nVeskMail User=bob\n"
       "; the share\nVeskMail Dir=/srv/mail\n\n[Other]\nVeskMail User=carol\n"},
      {"new key at end of section", STATION_PROFILE, "Vesk Mail", "Refresh", "15",
       "; station settings\n[windows]\nBeep=yes\n\n[Vesk Mail]\n  VeskMail User =  alice  \n"
       "; the share\nVeskMail Dir=/srv/mail\nRefresh=15\n\n[Other]\nVeskMail User=carol\n"},
      {"new section at end", STATION_PROFILE, "Vesk Mail 2", "VeskMail Dir", "/x",
       std::string(STATION_PROFILE) + "\n[Vesk Mail 2]\nVeskMail Dir=/x\n"},
      {"remove key", STATION_PROFILE, "Vesk Mail", "VeskMail Dir", nullptr,
       "; station settings\n[windows]\nBeep=yes\n\n[Vesk Mail]\n  VeskMail User =  alice  \n"
       "; the share\n\n[Other]\nVeskMail User=carol\n"},
      {"CRLF file keeps CRLF", "[Vesk Mail]\r\nVeskMail User=alice\r\n", "Vesk Mail", "VeskMail Dir", "/m",
       "[Vesk Mail]\r\nVeskMail User=alice\r\nVeskMail Dir=/m\r\n"},
      {"last line without line feed", "[a]\nk=1", "b", "k", "2", "[a]\nk=1\n\n[b]\nk=2\n"},
      {"empty section", "[Vesk Mail]\n[b]\n", "Vesk Mail", "VeskMail User", "dave",
       "[Vesk Mail]\nVeskMail User=dave\n[b]\n"},
      {"empty file", "", "Vesk Mail", "VeskMail User", "eve", "[Vesk Mail]\nVeskMail User=eve\n"},
  };
  for (const auto &c : cases) {
    PutFile(c.strBefore);
    EXPECT_TRUE(WriteProfileString(c.lpSection, c.lpKey, c.lpValue)) << c.lpName;
    EXPECT_EQ(FileText(), c.strAfter) << c.lpName;
    if (c.lpValue) {
      EXPECT_EQ(Get(c.lpSection, c.lpKey), c.lpValue) << c.lpName;
    }
  }
  // Nothing but the profile is left in its folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(ProfileTest, WriteCreatesMissingFolders) {
  UseProfile(m_dir / "config" / "veskmail" / "win.ini");
  // Read while the folders are still missing: that gives the default and no failure. The write
  // then has to make two levels of folders.
  EXPECT_EQ(Get("Vesk Mail", "VeskMail User"), "<none>");
  ASSERT_TRUE(WriteProfileString("Vesk Mail", "VeskMail User", "alice"));
  EXPECT_EQ(FileText(), "[Vesk Mail]\nVeskMail User=alice\n");
  EXPECT_EQ(Get("Vesk Mail", "VeskMail User"), "alice");
}

TEST_F(ProfileTest, UnreadableProfileActsAsEmpty) {
  fs::create_directory(m_path);  // a folder where the file should be cannot be read as one
  EXPECT_EQ(Get("Vesk Mail", "VeskMail User"), "<none>");
}

TEST_F(ProfileTest, UnwritableLocationFailsAndKeepsTheFile) {
  PutFile("x");
  struct {
    const char *lpName;
    fs::path path;
    int iErr;
  } cases[] = {
      {"folder is a file", m_dir / "win.ini" / "win.ini", ENOTDIR},
      {"profile is a folder", m_dir / "folder.ini", FILE_ERR_NOT_REGULAR},
  };
  // The table above only holds paths, so the folder may be made after it. The other case uses the
  // existing win.ini as if it were a folder.
  fs::create_directory(m_dir / "folder.ini");
  for (const auto &c : cases) {
    UseProfile(c.path);
    // Cleared so that the code found below must come from this write; it is expected both in errno
    // and in FileLastError.
    errno = 0;
    EXPECT_FALSE(WriteProfileString("Vesk Mail", "VeskMail User", "alice")) << c.lpName;
    EXPECT_EQ(errno, c.iErr) << c.lpName;
    EXPECT_EQ(FileLastError(), c.iErr) << c.lpName;
  }
  UseProfile(m_dir / "win.ini");
  EXPECT_EQ(FileText(), "x");
  // A line feed in a key or value would split the entry into two lines, so both are refused before
  // the file changes.
  EXPECT_FALSE(WriteProfileString("Vesk Mail", "Bad\nKey", "v"));
  EXPECT_FALSE(WriteProfileString("Vesk Mail", "Key", "two\nlines"));
  EXPECT_EQ(FileText(), "x");
}

// A disk that fills up, or a flush that fails, while the new profile is
// written: the write fails with that errno and the old profile stays whole.
TEST_F(ProfileTest, FailedWriteKeepsTheOldProfile) {
  struct {
    const char *lpName;
    // Puts one failing call into the shared table. The comma expression sets errno first and then
    // gives -1 as the result.
    void (*lpfnBreak)();
    int iErr;
  } cases[] = {
      {"write", [] { FileSyscalls.pwrite = [](int, const void *, size_t, off_t) -> ssize_t { return errno = ENOSPC, -1; }; },
       ENOSPC},
      {"fsync", [] { FileSyscalls.fsync = [](int) { return errno = EIO, -1; }; }, EIO},
  };
  for (const auto &c : cases) {
    PutFile(STATION_PROFILE);
    SetFileLastError(0);
    // Installed only for the one write. PutFile uses a C++ stream and does not go through the
    // table.
    c.lpfnBreak();
    EXPECT_FALSE(WriteProfileString("Vesk Mail", "VeskMail User", "bob")) << c.lpName;
    // This fixture's TearDown does not restore the table, so it must happen here; the checks
    // before it are EXPECTs, which do not leave the loop. The last error survives the reset and is
    // read next.
    FileResetSyscalls();
    EXPECT_EQ(FileLastError(), c.iErr) << c.lpName;
    EXPECT_EQ(FileText(), STATION_PROFILE) << c.lpName;
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1) << c.lpName;  // no temporary file
  }
}

TEST_F(ProfileTest, OverridesComeFirstAndLeaveTheFileAlone) {
  PutFile(STATION_PROFILE);
  SetProfileOverride("Vesk Mail", "VeskMail Dir", "/tmp/override");
  EXPECT_EQ(Get("vesk mail", "veskmail dir"), "/tmp/override");
  EXPECT_EQ(Get("Vesk Mail", "VeskMail Dir", 5), "/tmp");
  EXPECT_EQ(Get("Vesk Mail", "VeskMail User"), "alice");
  // The same names in capitals replace the first override instead of adding a second one.
  SetProfileOverride("VESK MAIL", "VESKMAIL DIR", "/tmp/second");
  EXPECT_EQ(Get("Vesk Mail", "VeskMail Dir"), "/tmp/second");
  EXPECT_EQ(FileText(), STATION_PROFILE);
  // Null takes the override away, so the file's value shows again. Overrides last as long as the
  // process, and one left behind could reach later tests.
  SetProfileOverride("Vesk Mail", "VeskMail Dir", nullptr);
  EXPECT_EQ(Get("Vesk Mail", "VeskMail Dir"), "/srv/mail");
}

TEST(ProfilePathTest, FollowsTheEnvironment) {
  SavedEnv profile("VESKMAIL_PROFILE"), xdg("XDG_CONFIG_HOME"), home("HOME");
  struct {
    const char *lpProfile, *lpXdg, *lpHome, *lpWant;
  } cases[] = {
      {"/p/my.ini", "/x", "/h", "/p/my.ini"},
      {nullptr, "/x", "/h", "/x/veskmail/win.ini"},
      {"", "", "/h", "/h/.config/veskmail/win.ini"},
      {nullptr, nullptr, "/h", "/h/.config/veskmail/win.ini"},
  };
  for (const auto &c : cases) {
    for (auto [lpName, lpValue] : {std::pair{"VESKMAIL_PROFILE", c.lpProfile},
                                   std::pair{"XDG_CONFIG_HOME", c.lpXdg}, std::pair{"HOME", c.lpHome}}) {
      // Null removes the variable, while "" sets it to nothing. The table expects the same path
      // from both: an empty variable falls through to the next choice.
      if (lpValue) setenv(lpName, lpValue, 1);
      else unsetenv(lpName);
    }
    // The path has to follow the environment at each call; one remembered from the first row would
    // fail the second.
    EXPECT_STREQ(ProfilePath(), c.lpWant);
  }
}

}  // namespace
