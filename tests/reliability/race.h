// The lock-race scenario of the station driver.
#pragma once

#include <string>
#include <vector>

#include "station.h"

struct RaceOptions {
  std::vector<std::string> dirs;  // the mail directory as each process sees it; process k uses dirs[k % size]
  std::string verifyDir;          // the directory itself, checked for a lock left behind
  std::string work;               // journals and the holder marker, on the local disk
  int procs = 8;                  // racing processes
  int rounds = 200;               // locks each process takes
  int pauseMs = LOCK_RETRY_PAUSE_MS;
  bool wait = false;              // wait for the lock as a delivery does, instead of giving up as a refresh does
};

// Runs the race and prints the figures. Returns 0 when no two processes ever
// held the lock at once, hardly any gave up waiting, and no lock was left.
int RunLockRace(const RaceOptions &o);
