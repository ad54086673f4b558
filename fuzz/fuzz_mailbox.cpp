// libFuzzer target: arbitrary bytes as a mailbox, through the record reader,
// the list, fetch, delete and a delivery. Nothing may crash, hang or touch
// memory out of bounds (ASan, UBSan), and the store's answers must agree
// with what the list reads:
//   - every record read has zero-terminated names and title and a text
//     length within the buffer;
//   - a fetch of message k succeeds exactly for 1 <= k <= the listed count,
//     and never changes the file's size;
//   - a delete of message 1 either refuses (a damaged record) and leaves the
//     file as it was, or leaves one message fewer;
//   - a delivery to a mailbox that reads cleanly to its end is read back as
//     its last message.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store/vputil.h"

namespace {

std::string g_Dir;           // the mail directory, on a memory file system where there is one
std::string g_Box;           // bob's mailbox in it
char g_Text[TEXT_BUFFER_SIZE];

int AnswerNo(HWND, LPCSTR, LPCSTR, UINT) { return IDNO; }

void RemoveDir(void) {
  std::error_code ec;
  std::filesystem::remove_all(g_Dir, ec);
}

void Check(bool ok, const char *lpWhat) {
  if (ok) return;
  fprintf(stderr, "fuzz_mailbox: %s\n", lpWhat);
  abort();
}

void SetUpOnce(void) {
  if (!g_Dir.empty()) return;
  char tmpl[] = "/dev/shm/vesk-fuzz-XXXXXX";
  char tmpl2[] = "/tmp/vesk-fuzz-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) dir = mkdtemp(tmpl2);
  Check(dir != nullptr, "cannot make a mail directory");
  g_Dir = dir;
  atexit(RemoveDir);
  g_Box = g_Dir + "/bob.vp";
  setenv("VESKMAIL_PROFILE", (g_Dir + "/win.ini").c_str(), 1);
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, g_Dir.c_str());
  lstrcpy(WhoIAm, "bob");
  SetupIsFine = 1;
  hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  SetMessageBoxHook(AnswerNo);
  VPLockPauseMs = 0;
}

void WriteBox(const uint8_t *data, size_t size) {
  FILE *f = fopen(g_Box.c_str(), "wb");
  Check(f != nullptr, "cannot write the mailbox");
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

std::vector<uint8_t> ReadBox(void) {
  std::vector<uint8_t> b;
  FILE *f = fopen(g_Box.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}

void CheckRecord(const MailMsg &m) {
  Check(strnlen(m.sender, sizeof m.sender) < sizeof m.sender, "sender not terminated");
  Check(strnlen(m.recipient, sizeof m.recipient) < sizeof m.recipient, "recipient not terminated");
  Check(strnlen(m.title, sizeof m.title) < sizeof m.title, "title not terminated");
  Check(m.textLen >= 0 && m.textLen <= TEXT_BUFFER_SIZE, "text length beyond the buffer");
}

// What the list reads: the count of whole records, how the reading ended,
// the title of the last one, and whether the last whole record ends the file.
struct Listing {
  long count = 0;
  SHORT end = MSG_EOF;
  std::string lastTitle;
  bool endsClean = false;
};

Listing List(bool bWithText) {
  Listing l;
  HFILE h = OpenVPFile("bob", "vp", OF_READ);
  Check(h != HFILE_ERROR, "cannot open the mailbox");
  MailMsg m;
  memset(&m, 0, sizeof m);
  LONG lAfter = 0;
  while ((l.end = VPReadRecord(h, &m, 0, bWithText ? g_Text : NULL, sizeof g_Text)) == MSG_OK) {
    CheckRecord(m);
    Check(!bWithText || strnlen(g_Text, sizeof g_Text) < sizeof g_Text, "text not terminated");
    l.count++;
    l.lastTitle = m.title;
    lAfter = _llseek(h, 0, 1);
  }
  l.endsClean = l.end == MSG_EOF && lAfter == _llseek(h, 0, 2);
  _lclose(h);
  return l;
}

// The list through the shared text buffer, as the copy inside a delete reads.
void ListThroughTheBuffer(long lExpected) {
  HFILE h = OpenVPFile("bob", "vp", OF_READ);
  Check(h != HFILE_ERROR, "cannot open the mailbox");
  MailMsg m;
  memset(&m, 0, sizeof m);
  long n = 0;
  while (ReadOneMsg(h, &m, 0) == MSG_OK) {
    CheckRecord(m);
    n++;
  }
  _lclose(h);
  Check(n == lExpected, "the two readers disagree on the count");
  Check(GlobalLockCount(hMasterText) == 0, "the text buffer was left locked");
}

void Deliver(const char *lpTitle) {
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  MasterMailMsg.version = MAILMSG_VERSION;
  lstrcpy(MasterMailMsg.sender, "alice");
  lstrcpy(MasterMailMsg.recipient, "bob");
  lstrcpy(MasterMailMsg.title, lpTitle);
  MasterMailMsg.state = STATE_NEW;
  char *p = (char *)GlobalLock(hMasterText);
  lstrcpy(p, "probe text");
  GlobalUnlock(hMasterText);
  MasterMailMsg.textLen = (LONG)strlen("probe text") + 1;
  Check(AppendMessage() == 1, "a delivery failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SetUpOnce();
  WriteBox(data, size);
  Listing before = List(true);
  Check(List(false).count == before.count, "listing with and without texts disagree");
  ListThroughTheBuffer(before.count);

  for (LONG k : {(LONG)1, (LONG)before.count, (LONG)before.count + 1}) {
    BOOL expect = k >= 1 && k <= before.count;
    Check(ReadMessage(k) == expect, "a fetch disagrees with the list");
    if (expect) CheckRecord(MasterMailMsg);
    Check(ReadBox().size() == size, "a fetch changed the mailbox's size");
  }

  if (before.count >= 1) {
    std::vector<uint8_t> was = ReadBox();
    if (DeleteMessage(1)) Check(List(false).count == before.count - 1, "a delete did not remove one message");
    else Check(ReadBox() == was, "a refused delete changed the mailbox");
  }

  Listing now = List(false);
  Deliver("probe");
  Listing after = List(false);
  if (now.endsClean) {
    Check(after.count == now.count + 1 && after.lastTitle == "probe", "a delivery does not read back");
  }
  Check(FileOpenCount() == 0, "a file handle was left open");
  Check(access((g_Dir + "/bob.lck").c_str(), F_OK) != 0, "a lock was left");
  Check(access((g_Dir + "/bob.tmp").c_str(), F_OK) != 0, "a scratch file was left");
  return 0;
}
