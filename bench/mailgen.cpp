// The benchmark mailbox generator: deterministic messages of words, written
// through the store's record writer and, for comparison, as mbox.
#include "bench/mailgen.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

const char *const Senders[] = {"alice", "bob", "carol", "dave", "erin", "frank",
                               "grace", "heidi", "ivan", "judy", "mallory", "oscar"};
const char *const Words[] = {
    "the", "mail", "of", "a", "and", "to", "station", "network", "file", "server", "share", "disk",
    "meeting", "report", "budget", "please", "send", "copy", "before", "after", "friday", "monday",
    "office", "printer", "list", "new", "old", "draft", "review", "project", "plan", "week", "is",
    "ready", "late", "today", "tomorrow", "we", "you", "they", "should", "could", "will", "not",
    "lunch", "call", "phone", "number", "room", "floor", "key", "backup", "tape", "update", "version",
    "manual", "order", "invoice", "customer", "quarter", "figures", "sales", "notes", "minutes"};
const size_t LINE_WIDTH = 72;  // where the text is wrapped
const int TITLE_WORDS_MAX = 6;

template <typename T, size_t N>
constexpr size_t Count(T (&)[N]) { return N; }

}  // namespace

MessageStream::MessageStream(const char *lpOwner, uint64_t seed) : state_(seed), stamp_(GEN_FIRST_STAMP) {
  lstrcpyn(owner_, lpOwner, sizeof owner_);
}

uint64_t MessageStream::Random() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t MessageStream::Below(uint64_t n) { return Random() % n; }

const char *MessageStream::Word() { return Words[Below(Count(Words))]; }

// Words separated by blanks, wrapped with CR LF, until the next word would
// pass lLen; so the text ends at most one word short of lLen.
void MessageStream::FillText(std::string &text, size_t lLen) {
  text.clear();
  size_t lLineStart = 0;
  for (;;) {
    const char *w = Word();
    size_t n = strlen(w);
    bool bBreak = text.size() - lLineStart + 1 + n > LINE_WIDTH;
    size_t lSep = text.empty() ? 0 : bBreak ? 2 : 1;
    if (text.size() + lSep + n > lLen) break;
    if (lSep == 2) {
      text += "\r\n";
      lLineStart = text.size();
    } else if (lSep == 1) {
      text += ' ';
    }
    text += w;
  }
}

void MessageStream::Next(GenMessage *lpOut) {
  MailMsg &m = lpOut->msg;
  memset(&m, 0, sizeof m);
  m.version = MAILMSG_VERSION;
  lstrcpy(m.sender, Senders[Below(Count(Senders))]);
  lstrcpy(m.recipient, owner_);
  stamp_ += 1 + (uint32_t)Below(GEN_STAMP_STEP_MAX);
  m.sendTime = (LONG)stamp_;
  m.state = Below(100) < GEN_NEW_PERCENT ? STATE_NEW : STATE_READ;
  std::string title;
  for (int i = 0, n = 2 + (int)Below(TITLE_WORDS_MAX - 1); i < n; i++) {
    if (i) title += ' ';
    title += Word();
  }
  title[0] = (char)(title[0] - 'a' + 'A');
  lstrcpyn(m.title, title.c_str(), sizeof m.title);
  // The text is at least one word (at most 8 bytes) short of its drawn
  // length, so the draw starts that much above the minimum.
  size_t lLen = GEN_TEXT_MIN + 10 + Below(GEN_TEXT_MAX - GEN_TEXT_MIN - 10 + 1);
  FillText(lpOut->text, lLen);
  m.textLen = (LONG)lpOut->text.size() + 1;
}

std::string KeptMailbox(const char *lpDir, const char *lpOwner, long lCount) {
  namespace fs = std::filesystem;
  fs::path box = fs::path(lpDir) / (std::to_string(lCount) + ".box");
  if (fs::exists(box)) return box.string();
  fs::path part = fs::path(lpDir) / (std::to_string(lCount) + ".box.part");
  std::error_code ec;
  fs::create_directories(lpDir, ec);
  if (!GenerateMailbox(part.c_str(), nullptr, lpOwner, lCount)) return "";
  fs::rename(part, box, ec);
  return ec ? "" : box.string();
}

BOOL DeliverGenerated(MessageStream *lpStream, const MAILBOXREF *lpRef) {
  GenMessage gm;
  lpStream->Next(&gm);
  MasterMailMsg = gm.msg;
  MasterMailMsg.state = STATE_NEW;
  char *lpText = (char *)GlobalLock(hMasterText);
  memcpy(lpText, gm.text.c_str(), gm.text.size() + 1);
  GlobalUnlock(hMasterText);
  return VPDeliverTo(lpRef);
}

std::string MboxMessage(const GenMessage &m) {
  time_t t = (time_t)(uint32_t)m.msg.sendTime;
  struct tm tmUtc;
  gmtime_r(&t, &tmUtc);
  char szFromLine[64], szDate[64];
  strftime(szFromLine, sizeof szFromLine, "%a %b %e %H:%M:%S %Y", &tmUtc);
  strftime(szDate, sizeof szDate, "%a, %d %b %Y %H:%M:%S +0000", &tmUtc);
  std::string s;
  s.reserve(m.text.size() + 256);
  const char *const lines[][3] = {{"From ", m.msg.sender, "@vesk "},  {"", szFromLine, "\n"},
                                  {"From: ", m.msg.sender, "@vesk\n"}, {"To: ", m.msg.recipient, "@vesk\n"},
                                  {"Date: ", szDate, "\n"},           {"Subject: ", m.msg.title, "\n"}};
  for (const auto &piece : lines) s.append(piece[0]).append(piece[1]).append(piece[2]);
  if (m.msg.state != STATE_NEW) s += "Status: RO\n";
  s += "\n";
  size_t lLineStart = 0;
  for (size_t i = 0; i <= m.text.size(); i++) {
    if (i < m.text.size() && m.text[i] != '\r') continue;
    if (m.text.compare(lLineStart, 5, "From ") == 0) s += '>';
    s.append(m.text, lLineStart, i - lLineStart);
    s += '\n';
    lLineStart = i + 2;  // past the CR LF
    i++;
  }
  s += "\n";
  return s;
}

BOOL GenerateMailbox(const char *lpPath, const char *lpMboxPath, const char *lpOwner, long lCount) {
  OFSTRUCT of;
  HFILE hFile = OpenFile(lpPath, &of, OF_CREATE | OF_WRITE);
  if (hFile == HFILE_ERROR) {
    fprintf(stderr, "cannot create %s: %s\n", lpPath, FileErrorText(of.nErrCode));
    return 0;
  }
  FILE *fMbox = lpMboxPath ? fopen(lpMboxPath, "wb") : nullptr;
  if (lpMboxPath && !fMbox) {
    perror(lpMboxPath);
    _lclose(hFile);
    return 0;
  }
  MessageStream stream(lpOwner);
  GenMessage gm;
  for (long i = 0; i < lCount; i++) {
    stream.Next(&gm);
    MasterMailMsg = gm.msg;
    char *lpText = (char *)GlobalLock(hMasterText);
    memcpy(lpText, gm.text.c_str(), gm.text.size() + 1);
    GlobalUnlock(hMasterText);
    WriteMailMsgData(hFile);
    if (fMbox) {
      std::string s = MboxMessage(gm);
      fwrite(s.data(), 1, s.size(), fMbox);
    }
  }
  BOOL bOk = _lclose(hFile) == 0;
  if (!bOk) fprintf(stderr, "cannot write %s: %s\n", lpPath, FileErrorText(FileLastError()));
  if (fMbox && fclose(fMbox) != 0) {
    perror(lpMboxPath);
    bOk = 0;
  }
  return bOk;
}
