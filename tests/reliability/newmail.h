// The new-mail check over a share: a watcher that only looks at its mailbox
// sees every change another station makes through another mount in time.
#pragma once

#include <string>
#include <vector>

struct NewMailOptions {
  std::vector<std::string> dirs;  // dirs[0]: the watcher's view of the mail directory; the last: the other station's
  int rounds = 10;                // changes made by the other station, one at a time
  int limitMs = 5000;             // a change must be seen within this
};

// Rounds of: the watcher takes a look at bob's mailbox; another process
// delivers to it (every third round: deletes its first message) through the
// other mount; the watcher looks again every 200 ms until the look differs.
// Returns 0 when every change was seen within limitMs, 1 otherwise.
int RunNewMailCheck(const NewMailOptions &o);
