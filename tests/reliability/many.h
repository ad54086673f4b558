// The many-stations scenario of the station driver.
#pragma once

#include <string>
#include <vector>

#include "station.h"

struct ManyOptions {
  std::vector<std::string> dirs;  // the mail directory as each station sees it; station k uses dirs[k % size]
  std::string verifyDir;          // where the checker reads the result (the directory itself)
  std::string work;               // journals and the stop file, outside the mail directory
  int senders = 8;                // sender processes
  int messages = 300;             // messages each sender composes
  int recipients = 4;             // owners, each with a mailbox; a message goes to 1-3 of them
  int pauseMs = LOCK_RETRY_PAUSE_MS;  // pause between lock attempts
  int idlePercent = 0;            // operations before which a station stays idle for a while
  bool noise = false;             // a process per mount that keeps writing a file of its own there
  int maxFailedPercent = 0;       // deliveries that may fail (lock given up), in percent; -1: any
};

// Runs the stations, checks every mailbox and prints the figures. Returns 0
// when nothing was lost, duplicated, garbled or left behind.
int RunManyStations(const ManyOptions &o);
