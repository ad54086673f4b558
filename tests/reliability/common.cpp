// The station driver's shared parts: messages rebuilt from their identity,
// the raw mailbox parser, journals and process helpers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "station.h"

// A text of the buffer's full size now and then, so records of every size up
// to the largest are written, read, cut and copied.
#define FULL_TEXT_PERCENT 3
#define SHORT_TEXT_MAX 1500
// A stamp is this base plus 61 per seq, so seq 67 gives 0x7FFFFFF7 and seq 68 gives 0x80000034,
// past the signed 32-bit range.
#define STAMP_BASE 0x7FFFF000  // stamps on both sides of 2038, read as unsigned

// Each step can be undone (a shifted xor, or a multiplication by an odd number), so two different
// inputs never mix to the same value. Zero stays zero.
static unsigned Mix(unsigned x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// The salt gives one message independent random streams: 1 picks its recipients, 2 its text. The
// final | 1 keeps the seed from being zero, a state xorshift can't leave. Changing anything here
// changes the text expected for messages already written to a mailbox.
static unsigned Seed(const MsgId &id, unsigned salt) {
  return Mix(Mix((unsigned)id.sender * 0x9E3779B9U + salt) ^ (unsigned)id.seq) | 1;
}

// A 32-bit xorshift step. A nonzero state never becomes zero; a caller that passes zero gets 1
// instead of zeros forever.
unsigned NextRandom(unsigned *lpState) {
  unsigned x = *lpState;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *lpState = x ? x : 1;
}

// Numbers 0 to 25 give senda to sendz; ParseTitle refuses a name outside that range.
std::string SenderName(int iSender) { return std::string("send") + (char)('a' + iSender); }
std::string RecipientName(int iRcpt) { return std::string("rcpt") + (char)('a' + iRcpt); }
std::string IdText(const MsgId &id) { return SenderName(id.sender) + "#" + std::to_string(id.seq); }

// Picks one to three different recipients, the same ones on every call for the same id and
// nRecipients, so a checker can work out who should have the message without being told.
std::vector<int> RecipientsOf(const MsgId &id, int nRecipients) {
  unsigned r = Seed(id, 1);
  int n = 1 + (int)(NextRandom(&r) % 3);
  // Without this cap the loop below could not end, since it redraws until it has n different
  // numbers. With nRecipients 0 the result is empty.
  if (n > nRecipients) n = nRecipients;
  std::vector<int> out;
  while ((int)out.size() < n) {
    int c = (int)(NextRandom(&r) % (unsigned)nRecipients);
    bool seen = false;
    for (int x : out) seen |= x == c;
    if (!seen) out.push_back(c);
  }
  return out;
}

// The text of id: any bytes but zero (a composed text holds none), CR LF among them.
std::string ExpectedText(const MsgId &id) {
  unsigned r = Seed(id, 2);
  // The longest text leaves one byte of the buffer for the closing zero. The second draw happens
  // only on the short path, giving lengths 0 to 1499, so the order of draws is part of what
  // defines the text.
  size_t len = NextRandom(&r) % 100 < FULL_TEXT_PERCENT ? TEXT_BUFFER_SIZE - 1 : NextRandom(&r) % SHORT_TEXT_MAX;
  std::string text(len, 'x');
  for (size_t i = 0; i < len; i++) text[i] = (char)(1 + NextRandom(&r) % 255);
  return text;
}

static std::string TitleOf(const MsgId &id) {
  char title[64];
  snprintf(title, sizeof title, "msg %s %06d", SenderName(id.sender).c_str(), id.seq);
  return title;
}

static LONG StampOf(const MsgId &id) { return (LONG)((DWORD)STAMP_BASE + (DWORD)id.seq * 61u); }

// *lpId may be overwritten even when the answer is false, so use it only after true.
bool ParseTitle(const char *lpTitle, MsgId *lpId) {
  char name[16];
  int seq;
  if (sscanf(lpTitle, "msg %15s %d", name, &seq) != 2) return false;
  if (strlen(name) != 5 || strncmp(name, "send", 4) != 0 || name[4] < 'a' || name[4] > 'z') return false;
  lpId->sender = name[4] - 'a';
  lpId->seq = seq;
  // Only the exact spelling TitleOf produces counts: "msg sendb 7" scans as sender 1, seq 7, but
  // is refused because the title would read "msg sendb 000007".
  return TitleOf(*lpId) == lpTitle;
}

// Needs the text buffer that BecomeStation allocates. The recipient is cleared here along with the
// rest of the header, so callers set it after this call, not before.
void ComposeMessage(const MsgId &id) {
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  MasterMailMsg.version = MAILMSG_VERSION;
  lstrcpy(MasterMailMsg.sender, SenderName(id.sender).c_str());
  lstrcpy(MasterMailMsg.title, TitleOf(id).c_str());
  MasterMailMsg.sendTime = StampOf(id);
  MasterMailMsg.state = STATE_NEW;
  std::string text = ExpectedText(id);
  char *p = (char *)GlobalLock(hMasterText);
  memset(p, 0, TEXT_BUFFER_SIZE);
  memcpy(p, text.data(), text.size());
  GlobalUnlock(hMasterText);
  // The length counts the closing zero, matching the zero that ExpectedRecord appends to the text.
  MasterMailMsg.textLen = (LONG)text.size() + 1;
}

// ---------------------------------------------------------------------------
// Expected bytes, built here without the store's writer
// ---------------------------------------------------------------------------
static void PutLE(Bytes &b, unsigned long v, int n) {
  for (int i = 0; i < n; i++) b.push_back((unsigned char)((v >> (8 * i)) & 0xFF));
}
// A field is a 2-byte tag, a 4-byte data length and the data, so an empty field still takes 6
// bytes.
static void PutField(Bytes &b, int tag, const Bytes &data) {
  PutLE(b, (unsigned)tag, 2);
  PutLE(b, data.size(), 4);
  b.insert(b.end(), data.begin(), data.end());
}
// Pads with zeros to width; a string of width or more is cut and then has no closing zero.
static Bytes Fixed(const std::string &s, size_t width) {
  Bytes b(width, 0);
  memcpy(b.data(), s.data(), s.size() < width ? s.size() : width);
  return b;
}
static Bytes LE(unsigned long v, int n) {
  Bytes b;
  PutLE(b, v, n);
  return b;
}

// The field order and widths must agree with TITLE_DATA_OFFSET. The state takes 2 bytes whatever
// its value, so the new and read forms of a message have equal size: 203 bytes plus the text's
// length.
Bytes ExpectedRecord(const MsgId &id, const char *lpRecipient, int iState) {
  Bytes b;
  PutField(b, TAG_VERSION, LE(MAILMSG_VERSION, 2));
  PutField(b, TAG_SENDER, Fixed(SenderName(id.sender), 9));
  PutField(b, TAG_RECIPIENT, Fixed(lpRecipient, 9));
  PutField(b, TAG_SENDTIME, LE((DWORD)StampOf(id), 4));
  PutField(b, TAG_STATE, LE((unsigned)iState, 2));
  PutField(b, TAG_TITLE, Fixed(TitleOf(id), 128));
  std::string text = ExpectedText(id);
  Bytes t(text.begin(), text.end());
  t.push_back(0);
  PutField(b, TAG_TEXT, t);
  PutField(b, TAG_END, {});
  return b;
}

// ---------------------------------------------------------------------------
// The raw parser
// ---------------------------------------------------------------------------

// Offset of the title's data in a record as the writer lays it out.
#define TITLE_DATA_OFFSET (8 + 15 + 15 + 10 + 8 + 6)
#define LEADING_FIXED_BYTES 14  // version field and sender header: the same in every record

// The id a record at p (n bytes available) claims by its title, if its
// fixed part is there.
static bool ClaimedId(const unsigned char *p, size_t n, MsgId *lpId) {
  // The title's data starts at byte 62, so 190 bytes must be there before it can be read.
  if (n < TITLE_DATA_OFFSET + 128) return false;
  char title[129];
  memcpy(title, p + TITLE_DATA_OFFSET, 128);
  title[128] = 0;
  return ParseTitle(title, lpId);
}

// Walks the file record by record: the title names the message, the whole record is rebuilt from
// that id and compared byte for byte. The walk stops at the first bytes that don't fit, and the
// records found before them stay in the result. A missing file gives no records and no error.
MailboxScan ScanMailboxFile(const std::string &path, const char *lpRecipient) {
  MailboxScan scan;
  scan.exists = FileExists(path);
  Bytes b = ReadFileBytes(path);
  size_t pos = 0;
  while (pos < b.size()) {
    const unsigned char *p = b.data() + pos;
    size_t left = b.size() - pos;
    MsgId id;
    if (!ClaimedId(p, left, &id)) {
      // Too short to name its message: acceptable only as the start of a
      // record (version field and sender header); the crash checker then
      // matches it against the delivery that was cut.
      Bytes probe = ExpectedRecord({0, 0}, lpRecipient, STATE_NEW);
      // A tail shorter than 14 bytes is compared only as far as it goes; beyond 14 the sender's
      // name follows, which can't be known yet.
      size_t lead = left < LEADING_FIXED_BYTES ? left : LEADING_FIXED_BYTES;
      if (left < TITLE_DATA_OFFSET + 128 && memcmp(p, probe.data(), lead) == 0) {
        scan.cutOffset = (long)pos;
        scan.cutBytes.assign(p, p + left);
      } else {
        scan.error = "unreadable bytes at offset " + std::to_string(pos);
      }
      return scan;
    }
    // The state is the one part of a record that may change after delivery, so both forms are
    // acceptable. lpRecipient is built into them, so a record addressed to someone else counts as
    // different.
    Bytes fresh = ExpectedRecord(id, lpRecipient, STATE_NEW);
    Bytes read = ExpectedRecord(id, lpRecipient, STATE_READ);
    if (left < fresh.size()) {
      // The title is there but the record's end is not: a clean prefix of either form is reported
      // as a cut, anything else as damage.
      bool prefix = memcmp(p, fresh.data(), left) == 0 || memcmp(p, read.data(), left) == 0;
      if (prefix) {
        scan.cutOffset = (long)pos;
        scan.cutBytes.assign(p, p + left);
      } else {
        scan.error = "garbled record of " + IdText(id) + " at offset " + std::to_string(pos);
      }
      return scan;
    }
    int state;
    if (memcmp(p, fresh.data(), fresh.size()) == 0) state = STATE_NEW;
    else if (memcmp(p, read.data(), read.size()) == 0) state = STATE_READ;
    else {
      scan.error = "record of " + IdText(id) + " at offset " + std::to_string(pos) + " differs from what was sent";
      return scan;
    }
    scan.records.push_back({id, (long)pos, state});
    // Correct for a read record too, as both forms have the same size.
    pos += fresh.size();
  }
  return scan;
}

// ---------------------------------------------------------------------------
// Journals
// ---------------------------------------------------------------------------
static int g_JournalFd = -1;

void JournalOpen(const std::string &path) {
  if (g_JournalFd >= 0) close(g_JournalFd);
  // Appending instead of truncating lets successive processes of one sender, such as one per
  // breaker round, share a journal. A caller that wants a fresh one removes the file first, as
  // RunTrial does.
  g_JournalFd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Each line goes out in a single write with no buffer in the process, so a line already written
// survives a SIGKILL right after it. The crash checker relies on this to tell finished operations
// from the one in flight.
void Journal(const char *lpFmt, ...) {
  char line[512];
  va_list args;
  va_start(args, lpFmt);
  int n = vsnprintf(line, sizeof line - 1, lpFmt, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the text would have had, not what fitted. For 600 characters n
  // becomes 510, the newline goes to line[510] over the closing zero, and 511 bytes are written.
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  ssize_t w = write(g_JournalFd, line, (size_t)n);
  (void)w;
}

std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------------------
// Stations and files
// ---------------------------------------------------------------------------
int g_QuestionsAsked = 0;
// Read anew at each question, so a test can switch from No to Yes between two deliveries without
// calling BecomeStation again.
int g_ForceAnswer = IDNO;

// Stands in for the message box, so no station waits for a user. The count is not reset here;
// callers zero it before the part they measure.
static int AnswerQuestion(HWND, LPCSTR, LPCSTR, UINT) {
  g_QuestionsAsked++;
  return g_ForceAnswer;
}

static void FreeTextBuffer() {
  GlobalFree(hMasterText);
  hMasterText = 0;
}

void BecomeStation(const char *lpUser, const std::string &dir, int iAnswer, int iPauseMs) {
  if (!hMasterText) {
    hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
    static bool bFreedAtExit = false;
    if (!bFreedAtExit) atexit(FreeTextBuffer);  // a station's process ends with its buffer freed, as the program's does
    bFreedAtExit = true;
  }
  lstrcpyn(WhoIAm, lpUser, sizeof WhoIAm);
  SetupIsFine = 1;
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, dir.c_str());
  g_ForceAnswer = iAnswer;
  SetMessageBoxHook(AnswerQuestion);
  VPLockSettings.iPauseMs = iPauseMs;
  // The scenarios time their stale locks by the age alone (a crash's lock is
  // backdated, a paused holder's lock is broken past the stale age): the
  // watch of a lock past it is tested on its own, in the lock tests.
  VPLockSettings.nWatchRenewals = 0;
}

// Gives the exit code, or 128 plus the signal number for a killed child: SIGKILL is 9, so 137. A
// child that is merely stopped keeps this waiting, which is why RunPausedHolder calls waitpid
// itself with WUNTRACED.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool FileExists(const std::string &path) {
  struct stat st;
  // lstat looks at the name itself, so a symbolic link counts as present even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

bool IsScratchName(const std::string &name) {
  std::string base = name.substr(name.rfind('/') + 1);
  size_t dot = base.find('.');
  // The part from the first dot must be ".tmp", alone or followed by a dash: "rcpta.tmp" and
  // "rcpta.tmp-1" match, "rcpta.tmpx" and "a.b.tmp" don't.
  return dot != std::string::npos && base.compare(dot, 4, ".tmp") == 0 && (base.size() == dot + 4 || base[dot + 4] == '-');
}

// The names in dir that keep says to keep.
static std::vector<std::string> NamesIn(const std::string &dir, const std::function<bool(const std::string &)> &keep) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  // A directory that can't be opened looks like an empty one. Otherwise names come in readdir's
  // order, which is unspecified.
  if (!d) return names;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (keep(name)) names.push_back(name);
  }
  closedir(d);
  return names;
}

std::vector<std::string> ScratchFiles(const std::string &dir, const std::string &user) {
  return NamesIn(dir, [&](const std::string &name) {
    // The dot after the user keeps "rcpta" from matching files of "rcptab"; an empty user takes
    // everyone's scratch files.
    return IsScratchName(name) && (user.empty() || name.rfind(user + ".", 0) == 0);
  });
}

// A missing file reads as empty; ask FileExists to tell the two apart.
Bytes ReadFileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const Bytes &b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char *)b.data(), (std::streamsize)b.size());
}

std::vector<std::string> FilesEndingWith(const std::string &dir, const std::string &suffix) {
  return NamesIn(dir, [&](const std::string &name) {
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix. An empty suffix matches every name, "." and ".." included.
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  // nanosleep puts the time still left back into ts, so a signal doesn't lengthen or shorten the
  // sleep much.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

// Counts from an arbitrary start and ignores changes of the wall clock, so only differences
// between two calls mean anything.
double NowSeconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}
