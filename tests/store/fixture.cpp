// Shared fixture of the store tests.
#include "platform/system/seams.h"
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

int StoreTest::answer = IDNO;
std::vector<std::string> StoreTest::questions;

static int RecordQuestion(HWND, LPCSTR lpText, LPCSTR, UINT) {
  StoreTest::questions.push_back(lpText);
  return StoreTest::answer;
}

void StoreTest::SetUp() {
  char tmpl[] = "/tmp/vesk-store-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  setenv("VESKMAIL_PROFILE", (dir + "/win.ini").c_str(), 1);
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, dir.c_str());
  lstrcpy(WhoIAm, "bob");
  SetupIsFine = 1;
  hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  VPLockSettings.iPauseMs = 1;
  VPLockSettings.nWatchRenewals = 0;  // a stale lock is asked about at once but in the tests of the watch
  answer = IDNO;
  questions.clear();
  SetMessageBoxHook(RecordQuestion);
  FileResetSyscalls();
}

void StoreTest::TearDown() {
  EXPECT_EQ(FileOpenCount(), 0) << "a file handle was left open";
  EXPECT_EQ(GlobalLockCount(hMasterText), 0) << "the text buffer was left locked";
  FileResetSyscalls();
  GlobalFree(hMasterText);
  hMasterText = 0;
  SetMessageBoxHook(nullptr);
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, nullptr);
  VPLockSettings.iPauseMs = LOCK_RETRY_PAUSE_MS;
  VPLockSettings.iStaleSeconds = LOCK_STALE_SECONDS;
  VPLockSettings.nWatchRenewals = LOCK_WATCH_RENEWALS;
  std::error_code ec;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(dir, ec);
}

bool StoreTest::Exists(const std::string &name) const {
  struct stat st;
  return lstat(Path(name).c_str(), &st) == 0;
}

Bytes StoreTest::ReadBytes(const std::string &name) const {
  std::ifstream f(Path(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void StoreTest::WriteBytes(const std::string &name, const Bytes &b) const {
  std::ofstream f(Path(name), std::ios::binary | std::ios::trunc);
  f.write((const char *)b.data(), (std::streamsize)b.size());
}

void StoreTest::WriteStaleLock(const std::string &name, const Bytes &b) const {
  WriteBytes(name, b);
  struct timespec old[2];
  clock_gettime(CLOCK_REALTIME, &old[0]);
  old[0].tv_sec -= 3600;
  old[1] = old[0];
  utimensat(AT_FDCWD, Path(name).c_str(), old, 0);
}

bool StoreTest::AskedToForce(size_t i, const std::string &user) const {
  std::string first = "File " + user + ".VP is locked. Force an Unlock?";
  return i < questions.size() && questions[i].compare(0, first.size(), first) == 0;
}

void StoreTest::Compose(const char *lpSender, const char *lpTitle, const std::string &text, LONG sendTime) {
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  MasterMailMsg.version = MAILMSG_VERSION;
  lstrcpy(MasterMailMsg.sender, lpSender);
  lstrcpyn(MasterMailMsg.title, lpTitle, sizeof MasterMailMsg.title);
  MasterMailMsg.sendTime = sendTime;
  MasterMailMsg.state = STATE_NEW;
  char *p = (char *)GlobalLock(hMasterText);
  memset(p, 0, TEXT_BUFFER_SIZE);
  memcpy(p, text.data(), text.size());
  GlobalUnlock(hMasterText);
  MasterMailMsg.textLen = (LONG)text.size() + 1;
}

std::string StoreTest::Text() const {
  char *p = (char *)GlobalLock(hMasterText);
  std::string s(p, strnlen(p, TEXT_BUFFER_SIZE));
  GlobalUnlock(hMasterText);
  return s;
}

void StoreTest::Deliver(const char *lpTo, const char *lpTitle, const std::string &text) {
  Compose("alice", lpTitle, text);
  lstrcpy(MasterMailMsg.recipient, lpTo);
  ASSERT_EQ(AppendMessage(), 1) << VPErrorText;
}

void PutField(Bytes &b, int tag, LONG len, const Bytes &data) {
  b.push_back((unsigned char)(tag & 0xFF));
  b.push_back((unsigned char)((tag >> 8) & 0xFF));
  for (int i = 0; i < 4; i++) b.push_back((unsigned char)(((DWORD)len >> (8 * i)) & 0xFF));
  b.insert(b.end(), data.begin(), data.end());
}

Bytes Fixed(const char *s, size_t width) {
  Bytes b(width, 0);
  memcpy(b.data(), s, strnlen(s, width));
  return b;
}

Bytes LE(LONG v, int n) {
  Bytes b;
  for (int i = 0; i < n; i++) b.push_back((unsigned char)(((DWORD)v >> (8 * i)) & 0xFF));
  return b;
}

Bytes Record(const char *sender, const char *recipient, const char *title, const std::string &text, SHORT state,
             LONG sendTime) {
  Bytes b;
  PutField(b, TAG_VERSION, 2, LE(MAILMSG_VERSION, 2));
  PutField(b, TAG_SENDER, 9, Fixed(sender, 9));
  PutField(b, TAG_RECIPIENT, 9, Fixed(recipient, 9));
  PutField(b, TAG_SENDTIME, 4, LE(sendTime, 4));
  PutField(b, TAG_STATE, 2, LE(state, 2));
  PutField(b, TAG_TITLE, 128, Fixed(title, 128));
  Bytes t(text.begin(), text.end());
  t.push_back(0);
  PutField(b, TAG_TEXT, (LONG)t.size(), t);
  PutField(b, TAG_END, 0, {});
  return b;
}
