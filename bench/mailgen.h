// Benchmark mailboxes: the same deterministic messages as a mailbox of ours
// (written by the store's record writer) and as an mbox file for mbox readers.
#pragma once

#include <cstdint>
#include <string>

#include "store/vputil.h"

// Where the generated messages start and how they vary. A fixed seed makes
// every run, on every machine, write the same bytes.
#define GEN_SEED 19910305u
#define GEN_TEXT_MIN 200           // bytes of a text, without its zero
#define GEN_TEXT_MAX 2000
#define GEN_FIRST_STAMP 668163600  // Tue Mar 05 1991 09:00:00 UTC
#define GEN_STAMP_STEP_MAX 1200    // seconds between two messages, at most
#define GEN_NEW_PERCENT 10         // share of messages still unread

// One generated message: the record fields and the text with CR LF line ends.
struct GenMessage {
  MailMsg msg;       // version, sender, recipient, title, sendTime, state, textLen
  std::string text;  // without its terminating zero; textLen counts one more
};

// The deterministic stream of messages for the mailbox of lpOwner.
class MessageStream {
 public:
  explicit MessageStream(const char *lpOwner, uint64_t seed = GEN_SEED);
  // Fills *lpOut with the next message.
  void Next(GenMessage *lpOut);

 private:
  uint64_t Random();                 // splitmix64: the same numbers everywhere
  uint64_t Below(uint64_t n);        // 0 .. n-1
  const char *Word();
  void FillText(std::string &text, size_t lLen);

  uint64_t state_;
  uint32_t stamp_;
  char owner_[10];
};

// Writes lCount messages as the mailbox file lpPath (created or truncated)
// through the store's record writer, and, when lpMboxPath is not NULL, the
// same messages as an mbox file. Needs the text buffer (hMasterText).
// Returns 1, or 0 after printing why to stderr.
BOOL GenerateMailbox(const char *lpPath, const char *lpMboxPath, const char *lpOwner, long lCount);

// The path of a mailbox of lCount messages for lpOwner kept in lpDir as
// "<count>.box" (for runs to share), generated there first when missing,
// under a scratch name so that a run cut short leaves no half box. "" when
// it could not be made (GenerateMailbox printed why).
std::string KeptMailbox(const char *lpDir, const char *lpOwner, long lCount);

// Delivers the next message of *lpStream, new, into the mailbox lpRef
// names, as another station sends it (VPDeliverTo, through MasterMailMsg and
// the text buffer). Returns 1 when delivered (VPErrorText says why not).
BOOL DeliverGenerated(MessageStream *lpStream, const MAILBOXREF *lpRef);

// The mbox form of one message: From_ line, headers, body with LF line ends
// and ">From " quoting, blank line.
std::string MboxMessage(const GenMessage &m);
