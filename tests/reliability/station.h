// The station driver's shared parts: the messages the stations send (each
// one rebuilt from its identity, so a checker knows every byte to expect),
// the raw mailbox parser that checks records against them, the journals the
// stations write, and small process helpers.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/vputil.h"

typedef std::vector<unsigned char> Bytes;

// A message is known by its sender's number and its sequence number; its
// title, text, stamp and recipients follow from those two alone.
struct MsgId {
  int sender;  // 0-based station number; the user name is SenderName(sender)
  int seq;     // 0-based number of the message among the sender's
  bool operator<(const MsgId &o) const { return sender != o.sender ? sender < o.sender : seq < o.seq; }
  bool operator==(const MsgId &o) const { return sender == o.sender && seq == o.seq; }
};

std::string SenderName(int iSender);     // "senda", "sendb", ...
std::string RecipientName(int iRcpt);    // "rcpta", "rcptb", ...
std::string IdText(const MsgId &id);     // "senda#17", for reports

// The recipients (numbers below nRecipients, 1 to 3 of them, no repeats) of id.
std::vector<int> RecipientsOf(const MsgId &id, int nRecipients);

// Sets MasterMailMsg and the text buffer to message id, as the Send dialog
// composes it (version, sender, stamp, state new, title, text).
void ComposeMessage(const MsgId &id);

// The text of id (without its terminating zero): any bytes but zero, as a
// composed text, of every length up to the buffer's.
std::string ExpectedText(const MsgId &id);

// The exact bytes the writer must put in the mailbox of lpRecipient for id,
// with the state field holding iState.
Bytes ExpectedRecord(const MsgId &id, const char *lpRecipient, int iState);

// Reads the title back into an id. false for a title no station composes.
bool ParseTitle(const char *lpTitle, MsgId *lpId);

// One record found by the raw parser.
struct FoundRecord {
  MsgId id;         // identity from its title
  long offset;      // where it starts in the file
  int state;        // its state field
};

// What the raw parser found in one mailbox file.
struct MailboxScan {
  bool exists = false;           // the file was there
  std::vector<FoundRecord> records;
  long cutOffset = -1;           // start of a cut record at the end, -1 if none
  Bytes cutBytes;                // its bytes
  std::string error;             // first damage found: a record not as the writer lays it out
};

// Parses the mailbox at lpPath byte by byte: every record must be one of the
// stations' messages to lpRecipient, byte-identical with state 10 or 11; only
// the last may be cut short (a prefix of a record).
MailboxScan ScanMailboxFile(const std::string &path, const char *lpRecipient);

// ---------------------------------------------------------------------------
// Journals: one line per event, each written with one write(2) on a file
// opened O_APPEND, so a line that was written survives a SIGKILL of its
// writer whole.
// ---------------------------------------------------------------------------
void JournalOpen(const std::string &path);
void Journal(const char *lpFmt, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string> ReadLines(const std::string &path);

// ---------------------------------------------------------------------------
// Processes and files
// ---------------------------------------------------------------------------

// Makes this process a station of lpUser on mail directory dir: the text
// buffer, the user, the mail directory for this process, the force question
// answered by iAnswer (counted), and the lock pause.
void BecomeStation(const char *lpUser, const std::string &dir, int iAnswer, int iPauseMs);
extern int g_QuestionsAsked;      // force questions this process was asked
extern int g_ForceAnswer;         // the answer the hook gives

// Forks a child that runs fn and _exits with its result.
template <typename F>
pid_t Spawn(F fn);

// Waits for pid; returns its exit status, or 128 + signal.
int WaitFor(pid_t pid);

bool FileExists(const std::string &path);
Bytes ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const Bytes &b);
// Names in dir that end with suffix (".lck").
std::vector<std::string> FilesEndingWith(const std::string &dir, const std::string &suffix);
// 1 for the name of a rewrite's scratch copy: "<user>.tmp-<random>" (and
// the plain "<user>.tmp" of older stations).
bool IsScratchName(const std::string &name);
// The scratch copies in dir, of user's mailbox ("" for any).
std::vector<std::string> ScratchFiles(const std::string &dir, const std::string &user = "");
// A pseudo-random number from a small state (xorshift), for choices in stations.
unsigned NextRandom(unsigned *lpState);
void SleepMs(int ms);
double NowSeconds(void);

#include <unistd.h>
template <typename F>
pid_t Spawn(F fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  return pid;
}
