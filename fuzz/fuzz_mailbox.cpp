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
  VPLockSettings.iPauseMs = 0;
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

// What the list reads: the count of whole records, the title of the last
// one, and whether the file is a mailbox (empty, or holding a whole record).
struct Listing {
  long count = 0;
  std::string lastTitle;
  bool isMailbox = false;
  bool damaged = false;            // the walk passed over damage
  std::vector<std::string> keys;   // sender, stamp and title of each message
};

// 1 if every message of want is in have, in the same order.
bool KeptInOrder(const std::vector<std::string> &want, const std::vector<std::string> &have) {
  size_t j = 0;
  for (const std::string &k : want) {
    while (j < have.size() && have[j] != k) j++;
    if (j == have.size()) return false;
    j++;
  }
  return true;
}

// Walks the mailbox with the texts into lpText (NULL: passed over), or
// through the shared text buffer.
Listing Walk(bool bWithText, bool bThroughBuffer) {
  Listing l;
  HFILE h = OpenVPFile("bob", "vp", OF_READ);
  Check(h != HFILE_ERROR, "cannot open the mailbox");
  MailMsg m;
  memset(&m, 0, sizeof m);
  RECORDWALK walk;
  VPWalkStart(&walk);
  LPSTR lpText = bThroughBuffer ? (LPSTR)GlobalLock(hMasterText) : bWithText ? g_Text : NULL;
  while (VPWalkNext(h, &walk, &m, lpText, lpText ? TEXT_BUFFER_SIZE : 0) == MSG_OK) {
    CheckRecord(m);
    Check(!lpText || strnlen(lpText, TEXT_BUFFER_SIZE) < TEXT_BUFFER_SIZE, "text not terminated");
    l.count++;
    l.lastTitle = m.title;
    l.keys.push_back(std::string(m.sender) + "|" + std::to_string(m.sendTime) + "|" + m.title);
  }
  l.damaged = walk.nDamaged > 0 || walk.lCutAt >= 0;
  if (bThroughBuffer) GlobalUnlock(hMasterText);
  FILEOFF lSize = _llseek(h, 0, 2);
  l.isMailbox = lSize == 0 || walk.lNumber > 0;
  Check(walk.lNumber == l.count, "the walk numbers what it returns");
  _lclose(h);
  return l;
}

Listing List(bool bWithText) { return Walk(bWithText, false); }

// The list through the shared text buffer, as the copy inside a delete reads.
void ListThroughTheBuffer(long lExpected) {
  Check(Walk(true, true).count == lExpected, "the two readers disagree on the count");
  Check(GlobalLockCount(hMasterText) == 0, "the text buffer was left locked");
}

void ComposeProbe(const char *lpTitle) {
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
    // Damage goes to bob.damaged; every other message listed before stays.
    if (DeleteMessage(1)) {
      Listing left = List(false);
      Check(left.count == before.count - 1 && !left.damaged, "a delete did not remove exactly one message");
      Check(KeptInOrder(std::vector<std::string>(before.keys.begin() + 1, before.keys.end()), left.keys),
            "a delete lost a message that was listed");
    }
    else Check(ReadBox() == was, "a refused delete changed the mailbox");
  }

  Listing now = List(false);
  ComposeProbe("probe");
  BOOL bDelivered = AppendMessage();
  Check(bDelivered == (BOOL)now.isMailbox, "a delivery to a mailbox failed, or one to no mailbox went through");
  Listing after = List(false);
  if (bDelivered) {
    Check(after.count == now.count + 1 && after.lastTitle == "probe", "a delivery does not read back");
  } else {
    Check(after.count == now.count, "a refused delivery changed the list");
  }
  Check(FileOpenCount() == 0, "a file handle was left open");
  Check(access((g_Dir + "/bob.lck").c_str(), F_OK) != 0, "a lock was left");
  Check(access((g_Dir + "/bob.tmp").c_str(), F_OK) != 0, "a scratch file was left");
  return 0;
}
