// The stale-lock scenarios of the station driver: many breakers at one stale
// lock, and a holder stopped (SIGSTOP) while it holds a lock.
#pragma once

#include <string>
#include <vector>

#include "station.h"

struct BreakOptions {
  std::vector<std::string> dirs;  // the mail directory as each process sees it; process k uses dirs[k % size]
  std::string verifyDir;          // the directory itself, where the mailbox is checked
  std::string work;               // journals, on the local disk
  int procs = 6;                  // senders
  int rounds = 50;                // breakers rounds; pause: messages each sender delivers
  int holdSeconds = 40;           // pause: how long the holder stays stopped
  bool stopInDelete = false;      // pause: the holder is the owner, stopped in the middle of a delete's copy
};

// Shared by the stale-lock scenarios, here and for the skewed holder.
#define PAUSE_RETRY_MS 2          // the senders' quick lock attempts: the driver's own pace
#define SENDER_GAP_MS 50          // the senders next to a holder deliver this often
#define HOLDER 25                 // the holder's sender number ("sendz")
extern const char RECIPIENT[];    // the one mailbox they all deliver to ("rcpta")

// What the journals of the senders (and the holder) say.
struct Outcome {
  std::set<MsgId> delivered;          // "D": delivered, so the mailbox must hold it once
  std::set<MsgId> failed;             // "F": refused, so the mailbox must not hold it
  std::set<MsgId> deleted;            // "X": deleted by the owner
  std::vector<std::string> failures;  // the lines of what failed, with the reasons given
  int questions = 0;                  // "Q": force questions asked, all processes together
};

// Delivers message id to RECIPIENT; journals "D sender seq" on success and
// "F sender seq reason" on failure.
bool DeliverOne(const MsgId &id);

// Reads the journals of those senders (<work>/<sender name>.log).
Outcome ReadJournals(const BreakOptions &o, const std::vector<int> &senders);

// Checks the mailbox in o.verifyDir against the journals: every delivered
// message once, byte for byte, none that failed or was deleted, no lock or
// lock's scratch name left. Returns the problems found.
std::vector<std::string> CheckMailbox(const BreakOptions &o, const Outcome &out);

// Prints the problems and "<what>: N problems"; 0 when there are none, else 1.
int Report(const char *lpWhat, const std::vector<std::string> &problems);

// Rounds of: a stale lock is planted, then every sender delivers one message
// with Yes to the force question, all at once. Returns 0 when every
// delivery succeeded and every message is in the mailbox exactly once.
int RunBreakers(const BreakOptions &o);

// A holder stops with the lock taken, right before its delivery writes (or,
// with stopInDelete, the owner in the middle of the copy of a delete), for
// holdSeconds while senders deliver and answer Yes to breaking a stale
// lock; then it goes on. Returns 0 when every delivery that reported success
// is there exactly once, none that failed is, a lock younger than the stale
// age was never broken, and an older one was broken and the holder's
// delivery then failed, saying so.
int RunPausedHolder(const BreakOptions &o);
