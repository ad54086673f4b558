// The crash scenario of the station driver.
#pragma once

#include <string>

#include "station.h"

struct CrashOptions {
  std::string dir;    // the mail directory
  std::string work;   // journals, outside the mail directory
  int trials = 400;   // trials at most
  int seconds = 25;   // and no longer than this
  int seed = 1;       // choices of role, moment and kill point follow from it
};

// Kills delivering, fetching and deleting stations with SIGKILL at random
// moments and at chosen system calls, and after each kill checks that the
// mailbox reads whole, holds what it must, handles the stale lock as the
// force question says and takes the next delivery. Prints the figures;
// returns 0 when every check held.
int RunCrashTrials(const CrashOptions &o);
