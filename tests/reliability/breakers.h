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
